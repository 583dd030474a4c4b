// `zuzive instance NAME -- COMMAND...`: runs the command while holding the
// multi-instance claim on NAME, or says why it cannot and exits 1.
#include <cstdio>
#include <string>
#include <vector>

#include "comandos.h"
#include <zuzive/multiinst.h>
#include <zuzive/zuzive.h>

namespace zztool {
namespace {

int i_instance(int argc, char **argv);

const Comando k_instance{
    "instance", "run a command unless another instance holds a name",
    "usage: zuzive instance NAME -- COMMAND [ARGS...]\n"
    "  Takes the single-instance claim on NAME (case does not matter; \\ counts\n"
    "  as _), runs COMMAND while holding it, and exits with COMMAND's status.\n"
    "  If another instance holds NAME, says so and exits 1 without running it;\n"
    "  if the claim cannot be made at all (the private directory of this user's\n"
    "  named objects cannot be had, for one), shows the library's report of why\n"
    "  and exits 1 without running it. SIGINT, SIGTERM and SIGHUP sent to the\n"
    "  tool while COMMAND runs are passed on to COMMAND. The claim belongs to\n"
    "  the tool's process: if the tool is killed, the claim goes with it.\n",
    i_instance};
ZZ_COMANDO(k_instance);

// The library reports why a claim could not be made; a claim held by
// another instance is no failure and is not reported.
void i_sumidero(const zuzive_informe *inf, void *ctx) {
  if (inf->tipo == ZUZIVE_INFORME_SALIDA || inf->tipo == ZUZIVE_INFORME_AVISO) return;
  auto *motivos = static_cast<std::vector<std::string> *>(ctx);
  const char *texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion;
  if (texto && *texto && (motivos->empty() || motivos->back() != texto)) motivos->push_back(texto);
}

int i_instance(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_instance, argc, argv, "+", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() < 3 || args[1] != "--") return uso_incorrecto(k_instance, "expected NAME -- COMMAND");
  if (args[0].empty()) return uso_incorrecto(k_instance, "NAME is empty");
  std::u16string nombre = ancho(args[0]);
  zuzive_bool ok = FALSO;
  multiinst_recurso *claim = nullptr;
  std::vector<std::string> motivos;
  zuzive_pon_sumidero(i_sumidero, &motivos);
  multiinst_iniciar_acceso_recurso_si_es_posible(nombre.c_str(), 0, &ok, &claim);
  zuzive_pon_sumidero(nullptr, nullptr);
  if (ok != CIERTO) {
    if (motivos.empty()) {
      std::fprintf(stderr, "zuzive instance: '%s' is held by another instance; not running %s\n", args[0].c_str(),
                   args[2].c_str());
    } else {
      std::fprintf(stderr, "zuzive instance: the claim on '%s' cannot be made; not running %s\n", args[0].c_str(),
                   args[2].c_str());
      // The first report says why; the library's own failure code follows from it.
      std::fprintf(stderr, "zuzive instance: %s\n", motivos.front().c_str());
    }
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
