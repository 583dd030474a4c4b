// An installed-tree consumer in C++.
#include <zuzive/zuzive.h>

#include <cstdio>

int main() {
  int informes = 0;
  zuzive_pon_sumidero([](const zuzive_informe *, void *c) { ++*static_cast<int *>(c); }, &informes);
  zuzive_libera(nullptr);
  zuzive_pon_sumidero(nullptr, nullptr);
  // Freeing null must give exactly one report, counted through the context pointer; otherwise the
  // program exits with 1.
  if (informes != 1) return 1;
  std::puts("installed C++ consumer ok");
  return 0;
}
