/* An installed-tree consumer in C: includes the umbrella header and calls
   into the library. */
#include <stdio.h>
#include <zuzive/zuzive.h>

int main(void) {
  FILE *f = tmpfile();
  if (!f) return 1;
  if (f_lc_fputc((int8_t)-1, f) != 255) return 2;
  fclose(f);
  zuzive_pon_idioma(8);
  puts("installed C consumer ok");
  return 0;
}
