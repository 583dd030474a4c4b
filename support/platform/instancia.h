// Claims of running instances on a named resource: a lock file per name in
// the private directory, held by an exclusive open-file-description lock.
// The kernel frees a claim when its holder closes it or dies.
#ifndef ZZ_PLATAFORMA_INSTANCIA_H
#define ZZ_PLATAFORMA_INSTANCIA_H

#include <string>
#include <string_view>

namespace zuzive::plataforma {

// A claim held by this process. fd is -1 once a fork child dropped it.
struct reclamacion {
  int fd;
  reclamacion *anterior;
  reclamacion *siguiente;
};

// Takes the resource of that object name without waiting. Null when it is
// taken (last error 183, ERROR_ALREADY_EXISTS; also when this process holds
// it already) or could not be claimed (last error of the failure: a name
// that is no regular file of this user, a directory that cannot be used).
// Reports nothing. The lock file is never removed: an opener racing with
// the removal could lock an inode that no longer has the name.
// A child made by fork() lets go of its parent's claims as it starts
// (before fork() returns in it); they stay the parent's.
reclamacion *reclama_instancia(std::string_view nombre_utf8);

// Gives the claim up and frees r. Null is ignored.
void suelta_instancia(reclamacion *r);

// The file name of the claim of that object name in the private directory.
std::string nombre_de_instancia(std::string_view nombre_utf8);

}  // namespace zuzive::plataforma

#endif
