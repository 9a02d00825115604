# Writes the version source: the project's version and `git describe` of the source tree at
# build time. Run on every build; the file is rewritten only when its text changes, so an
# unchanged tree rebuilds nothing.
execute_process(COMMAND git describe --always --dirty --tags
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR describe STREQUAL "")
  set(describe "unknown")
endif()
set(text "// Generated at build time; not kept in the source tree.\n#include \"platform/version.h\"\n\nnamespace kxr {\nconst char* const kVersion = \"${VERSION}\";\nconst char* const kSourceDescription = \"${describe}\";\n}  // namespace kxr\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
