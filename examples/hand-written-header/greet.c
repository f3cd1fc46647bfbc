/* greet.c: the greetings that greet.h declares. */
#include <stdio.h>
#include <string.h>

#include "greet.h"

static const char *
hello_in (enum greet_language language)
{
    switch (language) {
    case GREET_FRENCH:
        return "Bonjour";
    case GREET_GERMAN:
        return "Hallo";
    default:
        return "Hello";
    }
}

/* Writes the greeting of `name` (the world when it is empty) into `out`, of
   `size` bytes; returns its length, or -1 when it does not fit. */
int greet_format(char *out, size_t size, enum greet_language language, const char *name)
{
    const int length = snprintf(out, size, "%s, %s!", hello_in(language),
                                name != NULL && name[0] != '\0' ? name : "world");
    return length >= 0 && (size_t)length < size ? length : -1;
}

void greet(enum greet_language language, const char *name)
{
    char text[GREET_SIZE];
    if (strlen(name) < GREET_NAME_MAX && greet_format(text, sizeof text, language, name) >= 0)
        puts(text);
}
