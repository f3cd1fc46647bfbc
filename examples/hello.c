/* hello.c: a small program, and the functions that its header declares. */
#include <stdio.h>

static const char *greeting = "Hello, {world}";

int add(int a, int b)
{
    return a + b;
}

static unsigned long
count_words (const char *text)   /* GNU style: the type on its own line */
{
    unsigned long words = 0;
    int in_word = 0;
    for (; *text != '\0'; text++) {
        if (*text == ' ' || *text == '\n') {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            words++;
        }
    }
    return words;
}

#ifdef _WIN32
void hello(void) {
#else
void hello(void)
{
#endif
    printf("%s: %lu words\n", greeting, count_words(greeting));
}

int main(void)
{
    hello();
    return add(1, -1);
}
