/* main.c: greets its argument in every language that greet.h names. */
#include "greet.h"

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "";
    greet(GREET_ENGLISH, name);
    greet(GREET_FRENCH, name);
    greet(GREET_GERMAN, name);
    return 0;
}
