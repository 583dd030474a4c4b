// `zuzive lock NAME -- COMMAND...`: runs the command while holding the mutex
// between applications NAME, so that commands started from two shells take
// turns.
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comandos.h"
#include <zuzive/vxmutex.h>
#include <zuzive/zuzive.h>

namespace zztool {
namespace {

int i_lock(int argc, char **argv);

const Comando k_lock{
    "lock", "run a command while holding a mutex between applications",
    "usage: zuzive lock [-n | -w SECONDS] NAME -- COMMAND [ARGS...]\n"
    "  Waits for the mutex between applications NAME (shared by every process\n"
    "  of this user that names it), runs COMMAND while holding it, releases\n"
    "  it and exits with COMMAND's status (128 + N when a signal N ended it,\n"
    "  127 when it cannot be found, 126 when it cannot be run).\n"
    "  -n, --nonblock         do not wait: exit 1 without running COMMAND when\n"
    "                         the mutex is not had at once (within 50 ms)\n"
    "  -w, --timeout SECONDS  exit 1 without running COMMAND when the mutex is\n"
    "                         not had within SECONDS (a decimal number)\n"
    "  SIGINT, SIGTERM and SIGHUP sent to the tool while COMMAND runs are passed\n"
    "  on to COMMAND, and the tool ends with its status. Exits 1 when the mutex\n"
    "  cannot be made or was not had in time.\n"
    "  The mutex belongs to this tool's process, not to COMMAND: if the tool is\n"
    "  killed (SIGKILL included), the mutex is released with it and the next\n"
    "  waiter gets it at once, even while COMMAND still runs; unlike flock(1),\n"
    "  where COMMAND inherits the lock's descriptor and holds it until it ends.\n",
    i_lock};
ZZ_COMANDO(k_lock);

// Enters the mutex on a thread of its own, so that the tool can stop
// waiting for it: the mutex is entered and left on that thread.
class Portero {
 public:
  explicit Portero(vxmutex_t *mutex) : mutex_(mutex) {
#ifdef _WIN32
    // (a console's Ctrl+C comes on a thread of the system's own)
    hilo_ = std::thread([this] { i_trabaja(); });
#else
    // The thread takes no signals: they are the command's (main thread).
    sigset_t todas, antes;
    sigfillset(&todas);
    pthread_sigmask(SIG_BLOCK, &todas, &antes);
    hilo_ = std::thread([this] { i_trabaja(); });
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
#endif
  }
  // True once the mutex is held within the time given.
  bool espera(std::chrono::steady_clock::duration plazo) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, plazo, [this] { return dentro_; });
  }
  // Leaves the mutex and ends the thread.
  void sal() {
    {
      std::lock_guard<std::mutex> g(m_);
      terminado_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }

 private:
  void i_trabaja() {
    vxmutex_entra(mutex_);
    std::unique_lock<std::mutex> g(m_);
    dentro_ = true;
    cv_.notify_all();
    cv_.wait(g, [this] { return terminado_; });
    vxmutex_sal(mutex_);
  }
  vxmutex_t *mutex_;
  std::mutex m_;
  std::condition_variable cv_;
  bool dentro_ = false, terminado_ = false;
  std::thread hilo_;
};

// While the mutex is made, the library's reports are kept: when it cannot
// be made, the first one says why (the later ones follow from it).
void i_sumidero(const zuzive_informe *inf, void *ctx) {
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) return;
  auto *motivo = static_cast<std::string *>(ctx);
  const char *texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion;
  if (motivo->empty() && texto && *texto) *motivo = texto;
}

// A record the library gave without a mutex: releasing it would only report
// the missing mutex again, and the process is about to end.
vxmutex_t *s_sin_mutex = nullptr;

int i_lock(int argc, char **argv) {
  bool sin_espera = false;
  double segundos = -1;
  std::vector<std::string> args;
  // "+": the options end at NAME; COMMAND's own options stay its own.
  int r = lee_opciones(k_lock, argc, argv, "+nw:", {{"nonblock", no_argument, 'n'}, {"timeout", required_argument, 'w'}},
                       &args, [&](int o, const char *v) {
                         if (o == 'n') {
                           sin_espera = true;
                           return true;
                         }
                         char *fin = nullptr;
                         segundos = v ? std::strtod(v, &fin) : -1;
                         if (v && *v && fin && !*fin && segundos >= 0 && segundos < 1e9) return true;
                         uso_incorrecto(k_lock, std::string("-w takes a number of seconds, not '") + (v ? v : "") + "'");
                         return false;
                       });
  if (r >= 0) return r;
  if (sin_espera && segundos >= 0) return uso_incorrecto(k_lock, "-n and -w do not go together");
  if (args.size() < 3 || args[1] != "--") return uso_incorrecto(k_lock, "expected NAME -- COMMAND");
  if (args[0].empty()) return uso_incorrecto(k_lock, "NAME is empty");
  std::u16string nombre = ancho(args[0]);
  std::string motivo;
  zuzive_pon_sumidero(i_sumidero, &motivo);
  vxmutex_t *mutex = vxmutex_crea_entre_aplicaciones_u(nombre.c_str());
  zuzive_pon_sumidero(nullptr, nullptr);
  if (!mutex || !mutex->mutex) {
    if (!motivo.empty()) std::fprintf(stderr, "zuzive lock: %s\n", motivo.c_str());
    std::fprintf(stderr, "zuzive lock: cannot make the mutex '%s'; not running %s\n", args[0].c_str(),
                 args[2].c_str());
    s_sin_mutex = mutex;
    return SALIDA_FALLO;
  }
  // Reports made while the mutex was made, when it was made all the same.
  if (!motivo.empty()) std::fprintf(stderr, "zuzive lock: %s\n", motivo.c_str());
  if (!sin_espera && segundos < 0) {
    vxmutex_entra(mutex);
    // The mutex's descriptor is close-on-exec (its handle not inheritable
    // on Windows): this process holds the mutex, not the command, until the
    // command ends.
    int codigo = ejecuta_orden("lock", args, 2);
    vxmutex_sal(mutex);
    vxmutex_destruye(&mutex);
    return codigo;
  }
  auto plazo = sin_espera ? std::chrono::steady_clock::duration(std::chrono::milliseconds(50))
                          : std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(segundos));
  Portero portero(mutex);
  if (!portero.espera(plazo)) {
    std::fprintf(stderr, "zuzive lock: '%s' is held by another process; not running %s\n", args[0].c_str(),
                 args[2].c_str());
    // The waiting thread cannot be called back: the process ends with it,
    // and so does its wait (a mutex it got meanwhile passes on).
    std::fflush(nullptr);
    std::_Exit(SALIDA_FALLO);
  }
  int codigo = ejecuta_orden("lock", args, 2);
  portero.sal();
  vxmutex_destruye(&mutex);
  return codigo;
}

}  // namespace
}  // namespace zztool
