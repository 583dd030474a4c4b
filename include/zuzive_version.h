/* zuzive: the version of the library. The macros give the version an
   application was compiled against; zuzive_version() the one it runs with. */
#ifndef ZUZIVE_VERSION_H
#define ZUZIVE_VERSION_H

#include "zuzive_tipos.h"

#define ZUZIVE_VERSION_MAJOR 0
#define ZUZIVE_VERSION_MINOR 1
#define ZUZIVE_VERSION_PATCH 0

ZUZIVE_EXTERN_C_BEGIN

/* The version of the loaded library as "MAJOR.MINOR.PATCH", a constant text
   that is not to be released. Any thread may call. */
ZUZIVE_API const char *zuzive_version(void);

ZUZIVE_EXTERN_C_END

#endif
