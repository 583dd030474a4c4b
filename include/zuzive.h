/* zuzive: checked file access. One header for the frame, the open-file
   registry, opening, reading, writing, positioning, closing and disks. */
#ifndef ZUZIVE_H
#define ZUZIVE_H

#include "zuzive_tipos.h"
#include "zuzive_soporte.h"
#include "zuzive_memoria.h"
#include "zuzive_paso.h"
#include "zuzive_registro.h"
#include "zuzive_apertura.h"
#include "zuzive_lectura.h"
#include "zuzive_escritura.h"
#include "zuzive_posicion.h"
#include "zuzive_cierre.h"
#include "zuzive_disco.h"
#include "zuzive_version.h"

#endif
