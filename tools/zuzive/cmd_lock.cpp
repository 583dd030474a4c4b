// `zuzive lock NAME -- COMMAND...`: runs the command while holding the mutex
// between applications NAME, so that commands started from two shells take
// turns.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comandos.h"
#include "dorudar.h"
#include "unicode.h"
#include "vxmutex.h"

extern char **environ;

namespace zztool {
namespace {

int i_lock(const std::vector<std::string> &args);

const Comando k_lock{
    "lock", "run a command while holding a mutex between applications",
    "usage: zuzive lock NAME -- COMMAND [ARGS...]\n"
    "  Waits for the mutex between applications NAME (shared by every process\n"
    "  of this user that names it), runs COMMAND while holding it, releases\n"
    "  it and exits with COMMAND's status (127 when it cannot be found, 126\n"
    "  when it cannot be run). Exits 1 when the mutex cannot be made; if the\n"
    "  holder dies, the next waiter gets the mutex.\n",
    i_lock};
ZZ_COMANDO(k_lock);

int i_lock(const std::vector<std::string> &args) {
  if (args.size() < 3 || args[1] != "--") return uso_incorrecto(k_lock, "expected NAME -- COMMAND");
  if (args[0].empty()) return uso_incorrecto(k_lock, "NAME is empty");
  char16_t *nombre = unicode_convierte_ANSI_a_UNICODE(args[0].c_str());
  vxmutex_t *mutex = vxmutex_crea_entre_aplicaciones_u(nombre);
  widestr_nousar_destruye(&nombre, "zuzive lock", __LINE__);
  if (!mutex->mutex) {
    // The library has said why on standard error.
    std::fprintf(stderr, "zuzive lock: cannot make the mutex '%s'; not running %s\n", args[0].c_str(),
                 args[2].c_str());
    vxmutex_destruye_saliendo(&mutex);
    return SALIDA_FALLO;
  }
  vxmutex_entra(mutex);
  // The mutex's descriptor is close-on-exec: this process holds the mutex,
  // not the command, until the command ends.
  int codigo = ejecuta_orden("lock", args, 2);
  vxmutex_sal(mutex);
  vxmutex_destruye(&mutex);
  return codigo;
}

}  // namespace
}  // namespace zztool
