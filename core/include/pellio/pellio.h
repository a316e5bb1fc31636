/* libpellio: the Pellio instant-messaging core.
 *
 * A plain C interface: texts are NUL-terminated UTF-8, NULL means absent,
 * results are 1 for success and 0 for refusal. Strings the core builds for
 * the caller are malloc-ed; release them with free(). */
#ifndef PELLIO_PELLIO_H
#define PELLIO_PELLIO_H

#include <stdint.h>

#if defined(__GNUC__)
#define PL_API __attribute__((visibility("default")))
#else
#define PL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The service or mobile number that a contact identifier stands for. */
PL_API char* pl_get_original_ID(int32_t id);

#ifdef __cplusplus
}
#endif

#endif /* PELLIO_PELLIO_H */
