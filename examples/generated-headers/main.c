/* main.c: greets its argument and counts its words, through the functions
   that greet.h and words.h declare. */
#include <stddef.h>
#include <stdio.h>

#include "greet.h"
#include "words.h"

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "";
    greet(name);
    printf("%lu words\n", (unsigned long)count_words(name));
    return 0;
}
