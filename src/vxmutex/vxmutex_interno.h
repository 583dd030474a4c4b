// Internal side of the named mutexes, for tests.
#ifndef ZZ_VXMUTEX_INTERNO_H
#define ZZ_VXMUTEX_INTERNO_H

// Forgets the "SAFE_MUTEX" policy read at the first failed wait, so that the
// next failed wait reads the environment again.
void i_vxmutex_olvida_politica();

#endif
