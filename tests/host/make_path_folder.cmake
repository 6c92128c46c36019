# cmake -DOUT=<folder> -DPROBE=<file> -DMIDI=<file> -DSCENARIO=<file> -P make_path_folder.cmake
# A folder whose name and files hold characters beyond ASCII and a space,
# as users name theirs: every path the command takes must open, in both
# builds (under Windows the C run-time's ANSI arguments would lose them).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(COPY_FILE ${PROBE} "${OUT}/pröbe ü.sep")
file(COPY_FILE ${MIDI} "${OUT}/lied ß.mid")
file(COPY_FILE ${SCENARIO} "${OUT}/säge €.scn")
