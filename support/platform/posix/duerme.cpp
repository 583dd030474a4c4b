// The library's pause, through the replaceable sleep.
#include "base_windows.h"
#include "plataforma.h"

extern "C" void zz_duerme_ms(uint32_t milisegundos) { zuzive::plataforma::dormir_ms(milisegundos); }
