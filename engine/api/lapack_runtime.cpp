// The two pieces of the Fortran run-time library that LAPACK's archive asks for, so that the
// engine library takes LAPACK in without loading the Fortran run-time library (and its
// quad-precision companion) at every start. Linked only into the shared library, ahead of the
// archives, so that the archive's own error handler is never pulled in.
#include <cstddef>
#include <cstring>

extern "C" {

// Joins two blank-padded strings into a blank-padded destination (LAPACK builds the option string
// of its block-size query this way).
void _gfortran_concat_string(std::size_t destLen, char *dest, std::size_t len1, const char *s1,
                             std::size_t len2, const char *s2) {
  const std::size_t first = len1 < destLen ? len1 : destLen;
  std::memmove(dest, s1, first);
  const std::size_t room = destLen - first;
  const std::size_t second = len2 < room ? len2 : room;
  std::memmove(dest + first, s2, second);
  std::memset(dest + first + second, ' ', room - second);
}

// LAPACK calls this for an argument it refuses, after setting the routine's INFO to minus the
// argument's position. The archive's handler prints and ends the process; a library must not end
// its host, and our callers check their arguments first and report a negative INFO themselves.
void xerbla_(const char * /*routine*/, const int * /*position*/, std::size_t /*routineLen*/) {}

} // extern "C"
