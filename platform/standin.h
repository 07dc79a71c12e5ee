// The mark of a stand-in: an answer given in place of a routine that this build does not have (a
// library or driver that cannot be built here). The mark is a symbol of the stand-in's object file,
// so a build check can list the stand-ins a library or program links and refuse any it does not
// expect.
#pragma once

// Used once per stand-in, at namespace scope of the file that holds it; `name` is a C identifier.
#define ORV_STANDIN(name) extern "C" [[gnu::used]] const char orv_standin_##name[] = #name
