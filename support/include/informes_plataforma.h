// The reports the support layer makes of what the platform layer refuses
// without a word: its interface returns codes and the detail a report
// needs, and these calls turn them into the reports, in the user's
// language.
#ifndef ZZ_INFORMES_PLATAFORMA_H
#define ZZ_INFORMES_PLATAFORMA_H

namespace zuzive::detail {

// Reports why the private directory of named objects could not be had, when
// the calling thread's last request for it (directorio_privado(true), or an
// opening of a named object that asked for it) was refused and left the
// detail (plataforma::toma_fallo_directorio): the directory and its owner,
// or the system's reason, as a failed check of module "plataforma". Nothing
// when no refusal is pending. Keeps the last error and errno.
void informa_directorio_privado();

// plataforma::directorio_privado() with that report when it fails.
int directorio_privado_informado();

}  // namespace zuzive::detail

#endif
