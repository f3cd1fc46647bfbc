/* greet.c: the greeting. */
#include <stdio.h>

#include "greet.h"

/* Prints a greeting to standard output, with "world" for a null or empty name. */
static const char *
pick_name (const char *name)
{
    return name != NULL && name[0] != '\0' ? name : "world";
}

void greet(const char *name)
{
    printf("Hello, %s!\n", pick_name(name));
}
