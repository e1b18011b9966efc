/* Checks for the C test programs (one translation unit each): CHECK prints
 * the failing line and what it found, and counts the failure in failures,
 * which main turns into the exit status. */
#ifndef ACL_TEST_C_CHECK_H
#define ACL_TEST_C_CHECK_H

#include <stdio.h>

static int failures;

#define CHECK(cond, ...)                        \
    do {                                        \
        if (!(cond)) {                          \
            printf("FAIL line %d: ", __LINE__); \
            printf(__VA_ARGS__);                \
            printf("\n");                       \
            failures++;                         \
        }                                       \
    } while (0)

#endif /* ACL_TEST_C_CHECK_H */
