// Checked reading: reads in 10 MiB pieces with the localized report and the
// diagnosis line of a short read, the OEM-to-ANSI read, the caller's read
// error report and the wide-line read.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <string_view>

#include "comun/marco.h"
#include "env.h"
#include "flujos.h"
#include "messages/mensajes.h"
#include "plataforma.h"
#include "rivuzeve.h"
#include "videruzorado.h"
#include "base_windows.h"
#include "zuzive/interno.h"
#include "zuzive_lectura.h"
#include "zuzive_posicion.h"

namespace {

constexpr size_t k_trozo = 0xA00000;  // 10 MiB: no single C-runtime read asks for more

struct Lectura {
  uint64_t obtenidos = 0;  // bytes
  uint64_t pedidos = 0;    // bytes
  bool corta = false;
};

Lectura i_lee(void *buffer, size_t size, size_t count, FILE *stream) {
  Lectura l;
  const size_t total = size * count;
  if (total < k_trozo) {
    size_t n = vxstdc_fread(buffer, size, count, stream);
    l.obtenidos = static_cast<uint64_t>(n) * size;
    l.pedidos = total;
    l.corta = n < count;
    return l;
  }
  auto *p = static_cast<unsigned char *>(buffer);
  const size_t trozos = total / k_trozo;
  const size_t resto = total - trozos * k_trozo;
  for (size_t i = 0; i < trozos; ++i) {
    size_t n = vxstdc_fread(p, 1, k_trozo, stream);
    l.obtenidos += n;
    l.pedidos += k_trozo;
    p += k_trozo;
    if (n < k_trozo) {
      l.corta = true;
      return l;
    }
  }
  if (resto != 0) {
    size_t n = vxstdc_fread(p, 1, resto, stream);
    l.obtenidos += n;
    l.pedidos += resto;
    l.corta = n < resto;
  }
  return l;
}

void i_informa_nulo(size_t size, size_t count, FILE *stream, const char *modulo, int linea) {
  const char16_t *nombre = i_nombre_fichero(stream, CIERTO);
  auto modulo_w = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(modulo ? modulo : ""));
  auto texto = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53990),
                                                         cambtipo_size_t_a_unsigned_long(count),
                                                         cambtipo_size_t_a_unsigned_long(size), nombre,
                                                         modulo_w.get(), linea));
  vxaviso_aviso_interno_como_error_u(texto);
  error_interno_msg_u(u"zuzive_f_lc_fread_1", ZUZIVE_MODULO, __LINE__, texto, FALSO);
}

void i_informa_corta(const Lectura &l, size_t size, size_t count, FILE *stream, const char *modulo, int linea) {
  // What the read left in errno and the last error, before any call of the
  // report can move them.
  // The C runtime's _doserrno is the system's code of the failed call; the
  // reads here leave only errno, whose code it then is.
  const int error_c = errno;
  uint32_t error_dos = GetLastError();
  if (error_dos == 0 && error_c != 0) error_dos = zuzive::plataforma::codigo_de_errno(error_c);
  auto motivo = ZZ_ANCHO_PROPIO(nullptr);
  if (vxstdc_feof(stream))
    motivo.pon(copiaforu_nousar_formatea(u"feof"));
  else if (vxstdc_ferror(stream))
    motivo.pon(copiaforu_nousar_formatea(u"errno %d, doserrno %d", error_c, static_cast<int>(error_dos)));
  else
    motivo.pon(copiaforu_nousar_formatea(u"??"));

  const char16_t *nombre = i_nombre_fichero(stream, CIERTO);
  auto modulo_w = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(modulo ? modulo : ""));
  auto texto = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(
      nousar_msglocal_original_u(msg_53991), cambtipo_size_t_a_unsigned_long(count),
      cambtipo_size_t_a_unsigned_long(size), nombre, cambtipo_size_t_a_unsigned_long(l.obtenidos), modulo_w.get(),
      linea));
  vxaviso_aviso_interno_como_error_u(texto);

  const long long pos = cio_telli64(stream);
  const long long lon = cdir_longitud64_fichero_u(nombre);
  auto diagnostico = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(
      u"%s,     res: %lld, '%s', lei: %lld, pos: %lld, lon: %lld", texto.get(), static_cast<long long>(l.obtenidos),
      motivo.get(), static_cast<long long>(l.pedidos), pos, lon));
  error_interno_msg_u(u"zuzive_f_lc_fread_2", ZUZIVE_MODULO, __LINE__, diagnostico, FALSO);
}

// CP850 to Windows-1252 within the block: up to its first zero byte, and
// never past its end when it holds none.
void i_convierte_bloque(char *p, size_t n) {
  if (n == 0) return;
  if (std::memchr(p, 0, n)) {
    cad_convertir_cadena_ascii_ansi(p);
    return;
  }
  char trozo[4096 + 1];
  for (size_t hecho = 0; hecho < n;) {
    size_t k = n - hecho < sizeof trozo - 1 ? n - hecho : sizeof trozo - 1;
    std::memcpy(trozo, p + hecho, k);
    trozo[k] = 0;
    cad_convertir_cadena_ascii_ansi(trozo);
    std::memcpy(p + hecho, trozo, k);
    hecho += k;
  }
}

// Bytes that follow a lead byte in UTF-8.
int i_continuaciones(int c) {
  if (c >= 0xC2 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0 && c <= 0xF4) return 3;
  return 0;
}

// getc that a signal does not end.
int i_getc(FILE *stream) { return zuzive::plataforma::lee_caracter(stream); }

// The units of a stream's text that a call had no room for, given first by
// the next line read of the stream from the same position.
struct UnidadesPendientes {
  FILE *stream;
  int64_t posicion;
  std::u16string unidades;
};
// Never destroyed: a thread may still read or close while the process exits.
std::mutex s_mutex_pendientes;
std::vector<UnidadesPendientes> &s_pendientes = *new std::vector<UnidadesPendientes>;

bool i_toma_pendiente(FILE *stream, int64_t posicion, std::u16string *unidades) {
  std::lock_guard<std::mutex> l(s_mutex_pendientes);
  for (size_t i = 0; i < s_pendientes.size(); ++i) {
    if (s_pendientes[i].stream != stream) continue;
    UnidadesPendientes p = std::move(s_pendientes[i]);
    s_pendientes[i] = std::move(s_pendientes.back());
    s_pendientes.pop_back();
    if (p.posicion != posicion) return false;
    *unidades = std::move(p.unidades);
    return true;
  }
  return false;
}

void i_deja_pendiente(FILE *stream, int64_t posicion, std::u16string unidades) {
  std::lock_guard<std::mutex> l(s_mutex_pendientes);
  s_pendientes.push_back({stream, posicion, std::move(unidades)});
}

// Whether the stream can be positioned: not a FIFO, a pipe or a terminal.
// errno stays as it was.
bool i_tiene_posiciones(FILE *stream) {
  const int error_c = errno;
  const bool tiene = vxstdc__ftelli64(stream) >= 0 || errno != ESPIPE;
  errno = error_c;
  return tiene;
}

bool i_es_alta(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool i_es_baja(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// An encoded high surrogate (ED A0..AF xx): whether the text keeps it or
// escapes its bytes depends on what follows the run it belongs to.
bool i_es_alta_codificada(const std::string &g) {
  return g.size() == 3 && static_cast<unsigned char>(g[0]) == 0xED && static_cast<unsigned char>(g[1]) >= 0xA0 &&
         static_cast<unsigned char>(g[1]) <= 0xAF;
}

// One lead byte and the continuation bytes it calls for, as far as they
// come; empty at the end. A byte that does not continue the sequence stays
// in the stream.
std::string i_lee_grupo(FILE *stream) {
  std::string g;
  const int c = i_getc(stream);
  if (c == EOF) return g;
  g.push_back(static_cast<char>(c));
  for (int faltan = i_continuaciones(c); faltan > 0; --faltan) {
    const int d = i_getc(stream);
    if (d == EOF) break;
    if ((d & 0xC0) != 0x80) {
      vxstdc_ungetc(d, stream);
      break;
    }
    g.push_back(static_cast<char>(d));
  }
  return g;
}

}  // namespace

void i_olvida_lectura_pendiente(FILE *stream) {
  std::lock_guard<std::mutex> l(s_mutex_pendientes);
  for (size_t i = 0; i < s_pendientes.size(); ++i) {
    if (s_pendientes[i].stream != stream) continue;
    s_pendientes[i] = s_pendientes.back();
    s_pendientes.pop_back();
    return;
  }
}

namespace {

// f_lc_fread; false when the call was refused and the buffer left alone.
bool i_fread(void *buffer, size_t size, size_t count, FILE *stream, const char *modulo, int linea) {
  if (!buffer) {
    if ((size != 0 && count != 0) || env_esta_definido_ENPRUEBA() == CIERTO)
      i_informa_nulo(size, count, stream, modulo, linea);
    ZZ_NO_NULO(buffer);
    return false;
  }
  if (!ZZ_NO_NULO(stream)) return false;
  // A block of more bytes than there are addresses is no block: its size
  // would wrap and a few bytes come in as if all had.
  if (!ZZ_COMPRUEBA(count == 0 || size <= SIZE_MAX / count)) return false;
  // What a write left in the buffer goes out first, reported if it fails:
  // the read's own flush would drop it unseen.
  i_vacia_o_informa(stream);
  // A later failure then shows only what this read set.
  errno = 0;
  SetLastError(0);
  Lectura l = i_lee(buffer, size, count, stream);
  if (l.corta) i_informa_corta(l, size, count, stream, modulo, linea);
  return true;
}

}  // namespace

extern "C" {

ZUZIVE_API void f_lc_fread(void *buffer, size_t size, size_t count, FILE *stream, const char *modulo, int linea) {
  ZZ_FRONTERA_VOID({ i_fread(buffer, size, count, stream, modulo, linea); });
}

ZUZIVE_API size_t f_lc_fread_sin_error(void *buffer, size_t size, size_t count, FILE *stream) {
  // The quiet form reports nothing, but a missing stream or buffer reads
  // nothing rather than crashing in the C runtime.
  if (!stream || (!buffer && size && count)) return 0;
  // A failed flush of what a write left is kept for the close.
  i_vacia_o_recuerda(stream);
  return vxstdc_fread(buffer, size, count, stream);
}

ZUZIVE_API void f_lc_fread_ansi_ascii(void *buffer, size_t size, size_t count, FILE *stream,
                                      uint16_t version_datos, uint16_t version_ascii, const char *modulo,
                                      int linea) {
  ZZ_FRONTERA_VOID({
    if (!i_fread(buffer, size, count, stream, modulo, linea) || version_datos > version_ascii) return;
    i_convierte_bloque(static_cast<char *>(buffer), size * count);
  });
}

ZUZIVE_API void lc_error_leyendo_fichero(FILE *stream) {
  ZZ_FRONTERA_VOID({ i_avisa_error_fichero(nousar_original_u(msg_53995), i_nombre_fichero(stream, CIERTO)); });
}

ZUZIVE_API char16_t *lc_fgetws(char16_t *buffer, int32_t count, FILE *stream) {
  bool bien = ZZ_NO_NULO(buffer);
  bien = ZZ_NO_NULO(stream) && bien;
  if (!bien) return nullptr;
  // A stream without positions (a FIFO, a pipe) stands where it stands:
  // there is no seek to fail and report at every line, only what a write
  // left in its buffer to send before reading.
  if (i_tiene_posiciones(stream))
    lc_fseek(stream, 0, SEEK_CUR);
  else
    ZZ_FRONTERA_VOID({ i_vacia_o_informa(stream); });
  if (count < 1) return nullptr;

  // As fgetws, only an error of this call makes the answer null.
  const bool error_antes = vxstdc_ferror(stream) != 0;
  int32_t k = 0;
  bool fin = false, linea = false;
  // Units decoded and not yet given. The text is decoded a sequence at a
  // time (a run of encoded high surrogates with the sequence after it), so
  // that the units are those of the whole text; what does not fit waits
  // for the next call, or the units of one sequence could not be split.
  std::u16string cola;
  std::string bytes;  // those of cola, when it was decoded by this call
  if (count > 1) i_toma_pendiente(stream, vxstdc__ftelli64(stream), &cola);
  size_t dada = 0;
  while (k < count - 1 && !linea) {
    if (dada == cola.size()) {
      cola.clear();
      dada = 0;
      bytes = i_lee_grupo(stream);
      if (bytes.empty()) {
        fin = true;
        break;
      }
      std::string g = bytes;
      while (i_es_alta_codificada(g) && !(g = i_lee_grupo(stream)).empty()) bytes += g;
      cola = zuzive::detail::de_utf8(bytes);
    }
    // A pair of units does not split while the line has something (the
    // next call has room for it); a buffer of one unit takes it a unit per
    // call, or no call would ever get past the character.
    const size_t caben = static_cast<size_t>(count - 1 - k);
    if (k > 0 && caben == 1 && dada + 1 < cola.size() && i_es_alta(cola[dada]) && i_es_baja(cola[dada + 1]))
      break;
    buffer[k++] = cola[dada++];
    linea = buffer[k - 1] == u'\n';
  }
  // A sequence of which nothing was given goes back to the stream, for any
  // later read, by a seek to its first byte: the C library takes back one
  // byte only, and a sequence spans several (the buffer may have been
  // refilled in its middle). A stream that cannot be seeked keeps the units
  // here for its next line read, as does the rest of a sequence that was
  // split.
  if (dada < cola.size()) {
    const int64_t posicion = vxstdc__ftelli64(stream);
    const bool devuelta = dada == 0 && !bytes.empty() && posicion >= static_cast<int64_t>(bytes.size()) &&
                          vxstdc__fseeki64(stream, posicion - static_cast<int64_t>(bytes.size()), SEEK_SET) == 0;
    if (!devuelta) i_deja_pendiente(stream, posicion, cola.substr(dada));
  }
  if ((!error_antes && vxstdc_ferror(stream)) || (fin && k == 0)) return nullptr;
  buffer[k] = 0;
  return buffer;
}

}  // extern "C"
