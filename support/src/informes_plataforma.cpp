// The reports of the platform layer's refusals, in the user's language.
#include "informes_plataforma.h"

#include <cerrno>
#include <string>

#include "plataforma.h"
#include "utf.h"
#include "vazavere.h"
#include "vxassert.h"
#include "base_windows.h"

namespace zuzive::detail {
namespace {

// A text per language that has its own wording; every other language slot
// shows the English one, as the catalogue does. "%s" is the directory, then
// its owner (or the system's reason).
struct TextosDirectorio {
  const char16_t *es, *en, *fr, *pt, *ca, *it, *de;
};

constexpr TextosDirectorio k_directorio_ajeno{
    u"El directorio de objetos con nombre '%s' (propietario: %s) no es un directorio privado de este usuario "
    u"cerrado a los demás. Los mutex entre aplicaciones, la memoria compartida y las reclamaciones de "
    u"instancia fallarán hasta que se elimine.",
    u"The directory of named objects '%s' (owner: %s) is not a private directory of this user closed to "
    u"everyone else. Mutexes between applications, shared memory and instance claims will fail until it "
    u"is removed.",
    u"Le répertoire des objets nommés '%s' (propriétaire : %s) n'est pas un répertoire privé de cet "
    u"utilisateur fermé aux autres. Les mutex entre applications, la mémoire partagée et les réservations "
    u"d'instance échoueront tant qu'il ne sera pas supprimé.",
    u"O diretório de objetos com nome '%s' (proprietário: %s) não é um diretório privado deste usuário "
    u"fechado aos demais. Os mutex entre aplicações, a memória compartilhada e as reservas de instância "
    u"falharão até que seja removido.",
    u"El directori d'objectes amb nom '%s' (propietari: %s) no és un directori privat d'aquest usuari "
    u"tancat als altres. Els mutex entre aplicacions, la memòria compartida i les reclamacions d'instància "
    u"fallaran fins que s'elimini.",
    u"La directory degli oggetti con nome '%s' (proprietario: %s) non è una directory privata di questo "
    u"utente chiusa agli altri. I mutex tra applicazioni, la memoria condivisa e le prenotazioni di istanza "
    u"non funzioneranno finché non verrà rimossa.",
    u"Das Verzeichnis der benannten Objekte '%s' (Eigentümer: %s) ist kein privates, für andere "
    u"geschlossenes Verzeichnis dieses Benutzers. Mutexe zwischen Anwendungen, gemeinsamer Speicher und "
    u"Instanzreservierungen schlagen fehl, bis es entfernt wird.",
};

constexpr TextosDirectorio k_directorio_fallo{
    u"No se pudo crear ni abrir el directorio de objetos con nombre '%s': %s",
    u"The directory of named objects '%s' could not be made or opened: %s",
    u"Impossible de créer ou d'ouvrir le répertoire des objets nommés '%s' : %s",
    u"Não foi possível criar nem abrir o diretório de objetos com nome '%s': %s",
    u"No s'ha pogut crear ni obrir el directori d'objectes amb nom '%s': %s",
    u"Impossibile creare o aprire la directory degli oggetti con nome '%s': %s",
    u"Das Verzeichnis der benannten Objekte '%s' konnte nicht erstellt oder geöffnet werden: %s",
};

// The language of each slot, as the catalogue spreads its texts: the
// Spanish slots (Spain's and the Latin-American ones), then French,
// Portuguese, Catalan, Italian, German; the rest read English.
const char16_t *i_texto_de_ranura(const TextosDirectorio &t, int ranura) {
  switch (ranura) {
    case 0: case 6: case 7: case 14: case 15: case 16: case 17:
    case 19: case 20: case 21: case 22: case 23: case 24: return t.es;
    case 1: return t.fr;
    case 2: case 3: return t.pt;
    case 4: return t.ca;
    case 5: return t.it;
    case 13: return t.de;
    default: return t.en;
  }
}

void i_rellena(const TextosDirectorio &t, msglocal_t *m) {
  m->fichero_msg = nullptr;
  m->linea_msg = 0;
  m->longitud_id = 0;  // these texts carry no catalogue tag
  for (int r = 0; r < MSGLOCAL_NUM_RANURAS; ++r) m->textos[r] = i_texto_de_ranura(t, r);
  m->textos[MSGLOCAL_NUM_RANURAS] = nullptr;
}
void i_rellena_ajeno(msglocal_t *m) { i_rellena(k_directorio_ajeno, m); }
void i_rellena_fallo(msglocal_t *m) { i_rellena(k_directorio_fallo, m); }

}  // namespace

void informa_directorio_privado() {
  plataforma::fallo_directorio f;
  if (!plataforma::toma_fallo_directorio(f)) return;
  const uint32_t codigo = GetLastError();
  const int e = errno;
  // The localised text with its two "%s" filled in: the directory, then its
  // owner or the system's reason.
  std::u16string texto(nousar_msglocal_original_u(f.ajeno ? i_rellena_ajeno : i_rellena_fallo));
  for (const std::string *valor : {&f.ruta, &f.detalle}) {
    size_t p = texto.find(u"%s");
    if (p == std::u16string::npos) break;
    texto.replace(p, 2, de_utf8(*valor));
  }
  error_interno_msg_u(de_utf8(f.condicion).c_str(), "plataforma", f.linea, texto.c_str(), FALSO);
  errno = e;
  SetLastError(codigo);
}

int directorio_privado_informado() {
  const int fd = plataforma::directorio_privado(true);
  if (fd < 0) informa_directorio_privado();
  return fd;
}

}  // namespace zuzive::detail
