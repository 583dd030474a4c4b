// Claims of running instances on a named resource: a lock file per name in
// the private directory, held by an exclusive open-file-description lock.
// The kernel frees a claim when its holder closes it or dies.
#ifndef ZZ_PLATAFORMA_INSTANCIA_H
#define ZZ_PLATAFORMA_INSTANCIA_H

#include <string>
#include <string_view>

namespace zuzive::plataforma {

// A claim held by this process (the platform's own record).
struct reclamacion;

// Takes the resource of that object name without waiting. Null when it is
// taken (last error 183, ERROR_ALREADY_EXISTS; also when this process holds
// it already) or could not be claimed (last error of the failure: a name
// that is no regular file of this user or has a second link, a directory
// that cannot be used, which directorio_privado reports). Reports nothing
// else. The lock file goes when the claim is given up (and at a normal
// exit); a claimer checks, once it holds the lock, that the name still names
// the file it locked, and starts again when the file was removed meanwhile,
// so a removal never lets two claims stand. A sweep of abandoned files
// (barre_objetos_abandonados) that holds the lock for a moment is waited
// for, not taken for a holder, for 50 ms at most: a sweep stopped longer
// than that (a debugger, SIGSTOP) makes the resource count as taken.
// The lock file is made with mode 0600 and locked before it gets its name;
// one of this user's left with another mode is given 0600 back.
// A child made by fork() lets go of its parent's claims as it starts
// (before fork() returns in it); they stay the parent's.
reclamacion *reclama_instancia(std::string_view nombre_utf8);

// Gives the claim up and frees r. Null is ignored.
void suelta_instancia(reclamacion *r);

// Whether the claim could be had now, without keeping it: 1 when it could
// (last error untouched), 0 when another holds it (last error 183), -1 on
// a failure (last error set), as reclama_instancia would answer. A name
// with no file is free at once: nothing is made or removed for the
// question.
int sondea_instancia(std::string_view nombre_utf8);

// The file name of the claim of that object name in the private directory.
std::string nombre_de_instancia(std::string_view nombre_utf8);

}  // namespace zuzive::plataforma

#endif
