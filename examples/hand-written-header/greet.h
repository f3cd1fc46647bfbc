/* greet.h: greetings in a few languages. Written by hand, but for the
   prototypes between the declex markers, which follow greet.c. */
#ifndef GREET_H
#define GREET_H

#include <stddef.h>

/* The room that greet_format needs for any greeting of a name of up to
   GREET_NAME_MAX bytes, its NUL included. */
#define GREET_NAME_MAX 64
#define GREET_SIZE (GREET_NAME_MAX + 16)

/* The languages that greet knows. */
enum greet_language { GREET_ENGLISH, GREET_FRENCH, GREET_GERMAN };

/* declex:begin - made from greet.c by declex --update; do not edit */
int greet_format(char *out, size_t size, enum greet_language language, const char *name);
void greet(enum greet_language language, const char *name);
/* declex:end */

#endif /* GREET_H */
