// `zuzive instance NAME -- COMMAND...`: runs the command while holding the
// multi-instance claim on NAME, or says who cannot and exits 1.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comandos.h"
#include "multiinst.h"
#include "dorudar.h"
#include "unicode.h"

extern char **environ;

namespace zztool {
namespace {

int i_instance(const std::vector<std::string> &args);

const Comando k_instance{
    "instance", "run a command unless another instance holds a name",
    "usage: zuzive instance NAME -- COMMAND [ARGS...]\n"
    "  Takes the single-instance claim on NAME (case does not matter; \\ counts\n"
    "  as _), runs COMMAND while holding it, and exits with COMMAND's status.\n"
    "  If another instance holds NAME, says so and exits 1 without running it.\n",
    i_instance};
ZZ_COMANDO(k_instance);

int i_instance(const std::vector<std::string> &args) {
  if (args.size() < 3 || args[1] != "--") return uso_incorrecto(k_instance, "expected NAME -- COMMAND");
  if (args[0].empty()) return uso_incorrecto(k_instance, "NAME is empty");
  char16_t *nombre = unicode_convierte_ANSI_a_UNICODE(args[0].c_str());
  zuzive_bool ok = FALSO;
  multiinst_recurso *claim = nullptr;
  multiinst_iniciar_acceso_recurso_si_es_posible(nombre, 0, &ok, &claim);
  widestr_nousar_destruye(&nombre, "zuzive instance", __LINE__);
  if (ok != CIERTO) {
    std::fprintf(stderr, "zuzive instance: '%s' is held by another instance; not running %s\n", args[0].c_str(),
                 args[2].c_str());
    return SALIDA_FALLO;
  }
  // The claim's descriptor is close-on-exec: the command does not hold it,
  // this process does until the command ends.
  int codigo = ejecuta_orden("instance", args, 2);
  multiinst_finalizar_acceso_recurso(&claim);
  return codigo;
}

}  // namespace
}  // namespace zztool
