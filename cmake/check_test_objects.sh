#!/usr/bin/env bash
# The test files that share a program keep to their own: no test object defines a symbol outside
# its file's own namespace (the anonymous one, or orv_unity_<file> in a unit of many files,
# cmake/unity_units.cmake) but main. A definition of an engine routine in a test file, a double,
# would answer for every test of the program, not only its own file's; such a file is a program of
# its own (ALONE in orv_unit_tests), and a helper belongs in the anonymous namespace.
#   check_test_objects.sh NM OBJECT...
set -u
nm=$1
shift
# A list of objects may come as one argument, separated by ';'.
IFS=';' read -r -a objects <<<"$*"
objects=(${objects[@]})
status=0
checked=0
for object in "${objects[@]}"; do
  # The support sources a program adds beside its test files (a fixture kit) are shared on purpose.
  case $object in
  *_test.cpp.o | *_tests.cpp.o) ;;
  *) continue ;;
  esac
  checked=$((checked + 1))
  found=$("$nm" --defined-only -C "$object" | awk '$2 ~ /^[TDBR]$/' | cut -d' ' -f3- |
    grep -v -e 'orv_unity_' -e '^main$' || true)
  if [ -n "$found" ]; then
    echo "$object defines outside its file's namespace:"
    printf '  %s\n' "$found" | head -20
    status=1
  fi
done
[ $status -eq 0 ] && echo "$checked test objects keep to their own files"
exit $status
