// dorudar: wide and 8-bit strings and the two formatters. Every result is
// one tracked block, sized once.
#include "dorudar.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

#include "plataforma.h"
#include "unicode.h"
#include "vezurev.h"
#include "vxassert.h"
#include "base_windows.h"

// Measures, joins, compares and re-cases UTF-16 text with null taken as empty, does the same for
// some 8-bit text, and formats printf-style in both widths. The wide formatter walks the format
// itself, hands numbers to snprintf one conversion at a time, and collects the output in a
// std::u16string that is copied to a block at the end. The 8-bit one passes the whole format to
// vsnprintf. New strings come from the dudaved allocator and belong to the caller, who gives them
// back through the destroy functions here. No state is kept between calls.
#define ZUZIVE_MODULO "dorudar"

namespace {

// Counts UTF-16 units, not characters: a surrogate pair counts as 2.
size_t i_long(const char16_t *t) {
  size_t n = 0;
  if (t)
    while (t[n]) ++n;
  return n;
}

// The lengths decide whether a pointer is read, so a null text may come with length 0; memcpy must
// not get a null pointer even for zero bytes. The sources need no terminator, as one is written
// here.
char16_t *i_nuevo(const char16_t *a, size_t na, const char16_t *b, size_t nb, const char *modulo, int linea) {
  auto *r = static_cast<char16_t *>(dudaved_nousar_malloc((na + nb + 1) * sizeof(char16_t), modulo, linea));
  if (na) std::memcpy(r, a, na * sizeof(char16_t));
  if (nb) std::memcpy(r + na, b, nb * sizeof(char16_t));
  r[na + nb] = 0;
  return r;
}

char *i_nuevo8(const char *s, size_t n) {
  auto *r = static_cast<char *>(dudaved_malloc(n + 1));
  if (n) std::memcpy(r, s, n);
  r[n] = 0;
  return r;
}

// Case rules: Latin-1, Latin Extended-A pairs, Greek and Cyrillic, which
// covers the languages of the catalogue; other characters are left alone.
char16_t i_minuscula(char16_t c) {
  // ASCII letters lie 32 apart: 'A' (65) becomes 'a' (97).
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign, in the middle of the capitals.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  // These four do not follow the neighbour rule below: 0x130, 0x138 and 0x149 stay as they are,
  // and 0x178 gets its own line.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Pairs here are neighbours, capital first. Capitals are even in most of the block but odd in
    // these two stretches: 0x100 gives 0x101, while 0x139 gives 0x13A. A small letter fails the
    // parity test and is returned unchanged.
    bool par_primero = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (par_primero ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<char16_t>(c + 1);
    return c;
  }
  if (c == 0x178) return 0xFF;
  // 0x3A2 is an unassigned gap among the Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  // This Cyrillic row lies 80 from its small letters: 0x401 gives 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

// The inverse of i_minuscula over the same ranges. Letters whose capital is not a single unit,
// such as 0xDF, come back unchanged.
char16_t i_mayuscula(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  // 0x131 and 0x17F have ASCII capitals, so subtracting one would give an unrelated letter.
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool par_primero = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (par_primero ? (c % 2 == 0) : (c % 2 == 1)) return static_cast<char16_t>(c - 1);
    return c;
  }
  // Final sigma, 0x3C2, is left alone: 32 less would land on the unassigned 0x3A2.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

// ---- the formatter -------------------------------------------------------

struct Especificacion {
  std::string banderas;
  // -1 means not given, which for the precision differs from 0.
  int ancho = -1;
  int precision = -1;
  std::string longitud;
  char conversion = 0;
};

template <class Salida>
void i_rellena(Salida &out, size_t n, char16_t c) {
  out.append(n, c);
}

// Formats one conversion that printf knows, through snprintf, and appends
// it widened to the output.
template <class T>
void i_numero(std::u16string &out, const Especificacion &e, T valor) {
  // Rebuilds a narrow format from the parsed parts, so "%08I64x" reaches snprintf as "%08llx". The
  // type of valor must match the length and conversion in e.
  std::string f = "%";
  f += e.banderas;
  if (e.ancho >= 0) f += std::to_string(e.ancho);
  if (e.precision >= 0) f += "." + std::to_string(e.precision);
  f += e.longitud;
  f += e.conversion;
  char pila[128];
  int n = std::snprintf(pila, sizeof pila, f.c_str(), valor);
  if (n < 0) return;
  // n excludes the terminator, so 127 characters still fit; from 128 on, the value is formatted
  // again into a buffer of the exact size.
  if (static_cast<size_t>(n) < sizeof pila) {
    // Through unsigned char, so a byte above 0x7F is not sign-extended into a wrong unit.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(pila[i]));
    return;
  }
  std::string grande(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(grande.data(), grande.size(), f.c_str(), valor);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(grande[i]));
}

void i_texto(std::u16string &out, const Especificacion &e, const char16_t *s, size_t n) {
  // The precision cuts the text before the padding is worked out: "%5.2s" with "hola" gives three
  // spaces and "ho".
  if (e.precision >= 0 && static_cast<size_t>(e.precision) < n) n = static_cast<size_t>(e.precision);
  bool izquierda = e.banderas.find('-') != std::string::npos;
  size_t relleno = (e.ancho > 0 && static_cast<size_t>(e.ancho) > n) ? static_cast<size_t>(e.ancho) - n : 0;
  if (!izquierda) i_rellena(out, relleno, u' ');
  out.append(s, n);
  if (izquierda) i_rellena(out, relleno, u' ');
}

// Arguments are taken from ap in the order the format names them, width and precision stars before
// the value, so every branch must take exactly the type the caller passed or the later ones go
// astray.
std::u16string i_formatea(const char16_t *fmt, va_list ap) {
  std::u16string out;
  if (!fmt) return out;
  out.reserve(i_long(fmt) + 32);
  for (const char16_t *p = fmt; *p;) {
    if (*p != u'%') {
      const char16_t *q = p;
      while (*q && *q != u'%') ++q;
      out.append(p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    // Kept so that an unknown conversion can be copied out from its percent sign.
    const char16_t *inicio = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Especificacion e;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') e.banderas.push_back(static_cast<char>(*p++));
    if (*p == u'*') {
      e.ancho = va_arg(ap, int);
      // A negative width from an argument means left-aligned, as in printf: -6 acts as "-" with
      // width 6.
      if (e.ancho < 0) {
        e.banderas.push_back('-');
        e.ancho = -e.ancho;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') e.ancho = (e.ancho < 0 ? 0 : e.ancho) * 10 + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      // A lone point means precision 0.
      e.precision = 0;
      if (*p == u'*') {
        e.precision = va_arg(ap, int);
        // A negative precision from an argument counts as not given.
        if (e.precision < 0) e.precision = -1;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') e.precision = e.precision * 10 + (*p++ - u'0');
      }
    }
    while (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't' || *p == u'L') e.longitud.push_back(static_cast<char>(*p++));
    // The Windows spelling of a 64-bit length.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      // Rewritten before the switch, since the length both picks the va_arg type and goes into the
      // snprintf format.
      e.longitud = "ll";
      p += 3;
    }
    e.conversion = static_cast<char>(*p);
    const std::string &l = e.longitud;
    switch (*p) {
      case u'd':
      case u'i':
        // "h" and "hh" end in the int branch, because variadic calls promote short types to int.
        if (l == "ll" || l == "j") i_numero(out, e, va_arg(ap, long long));
        else if (l == "l" || l == "z" || l == "t") i_numero(out, e, va_arg(ap, long));
        else i_numero(out, e, va_arg(ap, int));
        break;
      case u'u':
      case u'x':
      case u'X':
      case u'o':
        if (l == "ll" || l == "j") i_numero(out, e, va_arg(ap, unsigned long long));
        else if (l == "l" || l == "z" || l == "t") i_numero(out, e, va_arg(ap, unsigned long));
        else i_numero(out, e, va_arg(ap, unsigned int));
        break;
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        if (l == "L") i_numero(out, e, va_arg(ap, long double));
        else i_numero(out, e, va_arg(ap, double));
        break;
      case u'p': {
        Especificacion ep = e;
        // "%p" takes no length modifier.
        ep.longitud.clear();
        i_numero(out, ep, va_arg(ap, void *));
        break;
      }
      case u'c': {
        char16_t c = static_cast<char16_t>(va_arg(ap, int));
        i_texto(out, e, &c, 1);
        break;
      }
      case u's': {
        const char16_t *s = va_arg(ap, const char16_t *);
        // The substitute obeys width and precision like any text: "%.2s" gives "(n".
        if (!s) s = u"(null)";
        size_t n = 0;
        // Never read past the precision: the text need not be terminated there.
        while ((e.precision < 0 || n < static_cast<size_t>(e.precision)) && s[n]) ++n;
        i_texto(out, e, s, n);
        break;
      }
      default:
        // Not a conversion: shown as written.
        out.append(inicio, static_cast<size_t>((*p ? p + 1 : p) - inicio));
        // The format ended inside a specification; going on would step past its terminator.
        if (!*p) return out;
        break;
    }
    ++p;
  }
  return out;
}

}  // namespace

extern "C" {

// A null text gives an empty block, not null.
char16_t *widestr_nousar_copia(const char16_t *texto, const char *modulo, int linea) {
  return i_nuevo(texto, i_long(texto), nullptr, 0, modulo, linea);
}

void widestr_nousar_destruye(char16_t **texto, const char *modulo, int linea) {
  dudaved_nousar_free_pp(reinterpret_cast<void **>(texto), sizeof(char16_t), modulo, linea);
}

uint32_t widestr_nousar_longitud(const char16_t *texto, const char *, int) {
  return static_cast<uint32_t>(i_long(texto));
}

char16_t *widestr_nousar_concatena(const char16_t *a, const char16_t *b, const char *modulo, int linea) {
  return i_nuevo(a, i_long(a), b, i_long(b), modulo, linea);
}

void widestr_nousar_cad_concatena(char16_t **cadena, const char16_t *texto, const char *modulo, int linea) {
  if (!cadena) {
    error_interno("(cadena) != NULL", modulo, linea, 0);
    return;
  }
  // Both lengths are taken before the realloc, which may move the old block. For the same reason
  // texto must not point into *cadena.
  size_t na = i_long(*cadena), nb = i_long(texto);
  auto *r = static_cast<char16_t *>(dudaved_nousar_realloc(*cadena, (na + nb + 1) * sizeof(char16_t), modulo, linea));
  if (nb) std::memcpy(r + na, texto, nb * sizeof(char16_t));
  r[na + nb] = 0;
  *cadena = r;
}

// Works in place: each unit maps to one unit, so the length stays the same.
void widestr_nousar_convertir_a_minusculas(char16_t *texto, const char *, int) {
  if (texto)
    for (; *texto; ++texto) *texto = i_minuscula(*texto);
}

void widestr_nousar_convertir_a_mayusculas(char16_t *texto, const char *, int) {
  if (texto)
    for (; *texto; ++texto) *texto = i_mayuscula(*texto);
}

int16_t widestr_nousar_cadenas_iguales(const char16_t *a, const char16_t *b, const char *, int) {
  size_t na = i_long(a), nb = i_long(b);
  // Null and empty are equal; the na == 0 test keeps null pointers away from memcmp.
  return (na == nb && (na == 0 || std::memcmp(a, b, na * sizeof(char16_t)) == 0)) ? CIERTO : FALSO;
}

int16_t widestr_nousar_cadenas_iguales_may_o_min(const char16_t *a, const char16_t *b, const char *, int) {
  size_t na = i_long(a), nb = i_long(b);
  if (na != nb) return FALSO;
  for (size_t i = 0; i < na; ++i)
    if (i_minuscula(a[i]) != i_minuscula(b[i])) return FALSO;
  return CIERTO;
}

int16_t widestr_nousar_es_cadena_vacia(const char16_t *texto, const char *, int) {
  return (!texto || !*texto) ? CIERTO : FALSO;
}

int16_t widestr_nousar_hay_texto(const char16_t *texto, const char *, int) {
  return (texto && *texto) ? CIERTO : FALSO;
}

// An empty or null parte is found in any texto, even a null one.
int16_t widestr_nousar_es_subcadena(const char16_t *texto, const char16_t *parte, const char *, int) {
  std::u16string_view t(texto ? texto : u""), p(parte ? parte : u"");
  return t.find(p) != std::u16string_view::npos ? CIERTO : FALSO;
}

char16_t *copiaforu_nousar_formatea_va(const char16_t *formato, va_list args) {
  va_list copia;
  // Formatting from a copy leaves the caller's args where it was.
  va_copy(copia, args);
  std::u16string s = i_formatea(formato, copia);
  va_end(copia);
  return i_nuevo(s.data(), s.size(), nullptr, 0, ZUZIVE_MODULO, __LINE__);
}

char16_t *copiaforu_nousar_formatea(const char16_t *formato, ...) {
  va_list ap;
  va_start(ap, formato);
  char16_t *r = copiaforu_nousar_formatea_va(formato, ap);
  va_end(ap);
  return r;
}

// The listed codes give fixed English texts on every platform; the others ask the platform layer.
// Either way the UTF-8 text is widened into a block the caller frees.
char16_t *strgetlasterror_texto_cod_error(uint32_t codigo) {
  const char *texto = nullptr;
  switch (codigo) {
    case ERROR_SUCCESS: texto = "The operation completed successfully."; break;
    case ERROR_SHARING_VIOLATION:
      texto = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_LOCK_VIOLATION:
      texto = "The process cannot access the file because another process has locked a portion of the file.";
      break;
    case ERROR_ALREADY_EXISTS: texto = "Cannot create a file when that file already exists."; break;
    case ERROR_NOT_OWNER: texto = "Attempt to release mutex not owned by caller."; break;
    case ERROR_INVALID_HANDLE: texto = "The handle is invalid."; break;
    case ERROR_INVALID_PARAMETER: texto = "The parameter is incorrect."; break;
    case ERROR_INVALID_NAME: texto = "The filename, directory name, or volume label syntax is incorrect."; break;
    default: break;
  }
  std::string s;
  if (texto) {
    s = texto;
  } else {
    s = zuzive::plataforma::texto_de_error(codigo);
  }
  std::u16string w = zuzive::detail::de_utf8(s);
  return i_nuevo(w.data(), w.size(), nullptr, 0, ZUZIVE_MODULO, __LINE__);
}

char *nousar_formatea(const char *formato, ...) {
  if (!formato) return i_nuevo8("", 0);
  va_list ap, ap2;
  va_start(ap, formato);
  // The first vsnprintf uses up ap, so the second pass needs its own copy; each path below ends
  // it.
  va_copy(ap2, ap);
  char pila[256];
  int n = std::vsnprintf(pila, sizeof pila, formato, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return i_nuevo8("", 0);
  }
  char *r;
  // Up to 255 bytes are copied from the stack; longer results are formatted again straight into
  // the final block.
  if (static_cast<size_t>(n) < sizeof pila) {
    r = i_nuevo8(pila, static_cast<size_t>(n));
  } else {
    r = static_cast<char *>(dudaved_malloc(static_cast<size_t>(n) + 1));
    std::vsnprintf(r, static_cast<size_t>(n) + 1, formato, ap2);
  }
  va_end(ap2);
  return r;
}

char *cad_copia_cadena(const char *texto) { return i_nuevo8(texto ? texto : "", texto ? std::strlen(texto) : 0); }

uint32_t cad_longitud_cadena(const char *texto) { return texto ? static_cast<uint32_t>(std::strlen(texto)) : 0; }

// Appends segunda to primera and then destroys segunda, so the two must be different blocks. A
// null *primera counts as empty.
void cad_concatena_original(char **primera, char **segunda) {
  if (!primera) {
    error_interno("(primera) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return;
  }
  size_t na = *primera ? std::strlen(*primera) : 0;
  size_t nb = (segunda && *segunda) ? std::strlen(*segunda) : 0;
  char *r = static_cast<char *>(dudaved_realloc(*primera, na + nb + 1));
  if (nb) std::memcpy(r + na, *segunda, nb);
  r[na + nb] = 0;
  *primera = r;
  // Released only after its bytes have been copied.
  if (segunda) dorudar_destruye(segunda);
}

// Changes ASCII letters only, so the bytes of multibyte UTF-8 characters stay intact.
void cad_convertir_a_minusculas(char *texto) {
  if (texto)
    for (; *texto; ++texto)
      if (*texto >= 'A' && *texto <= 'Z') *texto = static_cast<char>(*texto + 32);
}

int16_t dorudar_hay_texto(const char *texto) { return (texto && *texto) ? CIERTO : FALSO; }

void dorudar_destruye(char **texto) { dudaved_free_pp(texto, 1); }

}  // extern "C"
