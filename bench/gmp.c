/* What a C user would write with GMP: each line read with fgets, converted
   with mpz_set_str (which skips the line's CR LF as white space) and
   tested with mpz_divisible_ui_p. */
#include <gmp.h>
#include <stdio.h>

int main(void) {
  static char line[1024];
  FILE* in = fopen("sign.in", "r");
  FILE* out = fopen("sign.out", "w");
  mpz_t number;
  mpz_init(number);
  for (int i = 0; i < 3 && fgets(line, sizeof line, in) != NULL; ++i) {
    mpz_set_str(number, line, 10);
    fputs(mpz_divisible_ui_p(number, 17) ? "YES\r\n" : "NO\r\n", out);
  }
  return fclose(out) != 0;
}
