/* words.c: counting the words of a text. */
#include <stddef.h>

#include "words.h"

/* Counts runs of non-blank characters in one pass, adding one at each run's first character: "a
   b" gives 2. */
static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

size_t count_words(const char *text)
{
    size_t words = 0;
    int in_word = 0;
    for (; *text != '\0'; text++) {
        if (is_blank(*text)) {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            words++;
        }
    }
    return words;
}
