# Writes kxr.1 from the program's own help texts (`kxr --help` and `kxr <command> --help`),
# so the manual never says other than the program. Run at build time after kxr is linked.
# -DKXR=<kxr binary> -DOUTPUT=<kxr.1> -DVERSION=<project version>
function(troff_block text out)
  # Lines are kept as they are (.nf); a leading '.' or quote would be read as a request.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${KXR} --help OUTPUT_VARIABLE usage RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "kxr --help failed")
endif()
# The command table: "  name       summary" lines after "commands:".
string(REGEX REPLACE ".*commands:\n" "" table "${usage}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${table}")
troff_block("${usage}" usage_block)

set(page ".TH KXR 1 \"\" \"KXRTools ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nkxr \\- service tool for battery protection boards, on the command line\n")
string(APPEND page ".SH SYNOPSIS\n.B kxr\n.I command\n.RI [ options ]\n.br\n.B kxr --version\n")
string(APPEND page ".SH DESCRIPTION\n${usage_block}")
string(APPEND page ".SH COMMANDS\n")
foreach(n ${names})
  string(STRIP "${n}" n)
  execute_process(COMMAND ${KXR} ${n} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "kxr ${n} --help failed")
  endif()
  troff_block("${help}" block)
  string(APPEND page ".SS ${n}\n${block}")
endforeach()
string(APPEND page [=[
.SH EXIT STATUS
0 success; 1 the port could not be opened (or, for a check, the check failed); 2 a usage
error; 3 an exchange with the board failed; 4 a file could not be read or written, or its
values were refused; 130 interrupted (Ctrl-C or SIGTERM). Each command above lists its own.
.SH FILES
.TP
.I Comfig.ini
The port and line settings of the COM dialog: beside the program when that folder is
writable, otherwise in ~/.config/KXRTools/.
.TP
.I ~/.config/KXRTools/ports/COM<n>
Links that give a device a COM number (made by kxr ports --alias).
.TP
.I ~/.local/share/KXRTools/backups/
The board's parameters as they were before each kxr params write.
.SH ENVIRONMENT
.TP
.B KXR_COMFIG
The settings file to use in place of Comfig.ini.
.TP
.B KXR_PORT_DIR
The ports folder.
.TP
.B KXR_TRACE
Write the frame trace to this file, as --trace=FILE does.
.TP
.B XDG_CONFIG_HOME, XDG_DATA_HOME
Where the settings and the backups go (default ~/.config and ~/.local/share).
.SH SEE ALSO
.BR kxrtools (1)
for the window.
]=])
file(WRITE ${OUTPUT} "${page}")
