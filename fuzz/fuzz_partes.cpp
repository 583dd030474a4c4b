// Part records under random contents, block sizes, orders and damage: a
// memory file sent part by part and put together again in any order (part
// 0 first) comes back the same; damaged, cut or misnumbered parts never
// read or write outside the contents and never grow the record past the
// last place a part may reach.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorudar.h"
#include "fichmem.h"
#include "fichmem_part.h"
#include "zuzive_soporte.h"

namespace {

void i_calla(const zuzive_informe *, void *) {}

struct Lector {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_callado = (zuzive_pon_sumidero(i_calla, nullptr), true);
  (void)s_callado;
  if (size < 3) return 0;
  Lector l{data, size};
  uint32_t bloque = 1 + l.byte() % 64;
  uint8_t modo = l.byte();
  size_t longitud = 1 + l.byte() % 200;
  std::string datos(longitud, '\0');
  for (auto &c : datos) c = static_cast<char>(l.byte());

  fichmem_part_cambia_tamanyo_bloque(bloque);
  fichmem_t *f = fichmem_crea(datos.data(), datos.size());
  fichmem_part_t *p = fichmem_part_crea(&f);
  if (!p) std::abort();
  uint32_t n = fichmem_part_dame_numero_partes(p);
  if (n != (longitud + bloque - 1) / bloque) std::abort();
  std::vector<std::u16string> partes;
  for (uint32_t i = 0; i < n; ++i) {
    int16_t ultimo = 7;
    char *t = fichmem_part_dame_parte_base64(p, i, &ultimo);
    if (!t || ultimo != (i + 1 == n ? CIERTO : FALSO)) std::abort();
    partes.emplace_back(t, t + std::strlen(t));
    dorudar_destruye(&t);
  }
  fichmem_part_destruye(&p);

  // The later parts in an order drawn from the input.
  std::vector<uint32_t> orden;
  for (uint32_t i = 1; i < n; ++i) orden.push_back(i);
  for (size_t i = orden.size(); i > 1; --i) std::swap(orden[i - 1], orden[l.byte() % i]);

  bool danar = modo & 1;
  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(partes[0].c_str());
  if (!r) std::abort();
  uint64_t maximo = uint64_t(n) * bloque;
  for (uint32_t i : orden) {
    std::u16string t = partes[i];
    uint32_t numero = i;
    if (danar) {
      switch (l.byte() % 5) {
        case 0:  // cut anywhere
          t.resize(l.byte() % (t.size() + 1));
          break;
        case 1:  // any character anywhere
          t[l.byte() % t.size()] = static_cast<char16_t>(l.byte());
          break;
        case 2:  // another part's place, also far beyond the contents
          numero = l.byte();
          numero |= uint32_t(l.byte()) << 8;
          break;
        default:
          break;
      }
      // A changed padding character may make a part one or two bytes longer.
      maximo = std::max<uint64_t>(maximo, uint64_t(numero) * bloque + t.size() / 4 * 3);
    }
    fichmem_part_anade_parte_base64(r, t.c_str(), numero);
  }
  const fichmem_t *m = fichmem_part_dame_fichmem(r);
  if (m->longitud == 0 || m->longitud > maximo) std::abort();
  if (fichmem_part_dame_numero_partes(r) != (m->longitud + bloque - 1) / bloque) std::abort();
  if (!danar && std::string(reinterpret_cast<const char *>(m->bitsArchivo), m->longitud) != datos) std::abort();
  fichmem_part_destruye(&r);
  if (r) std::abort();
  return 0;
}
