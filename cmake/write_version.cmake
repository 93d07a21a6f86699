# Writes OUT (a C++ file) with the version and the git commit of SOURCE_DIR,
# touching it only when they changed, so a new commit rebuilds one file.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT changes STREQUAL "" AND NOT commit STREQUAL "unknown")
  set(commit "${commit}-modified")
endif()
set(text "// Written by cmake/write_version.cmake at build time.\n#include \"core/version.h\"\n\nnamespace dravik {\nconst char* app_version() { return \"${VERSION}\"; }\nconst char* app_commit() { return \"${commit}\"; }\n}  // namespace dravik\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
