# The install's last step, run by cmake --install with the install's own
# prefix: the link in <prefix>/bin, the desktop entry whose Exec names it,
# and the registration of the "kestro" link handler. The registration is
# left out under a DESTDIR (a package's files, not this machine's), and
# touches the user's own settings only for an install into the user's own
# data folder; where the desktop does not look for the entry, the end of
# the install says so, with the line that makes it look.

# The folders: install-dirs.cmake.
set(staging "$ENV{DESTDIR}")

# The link: relative, so that it holds in a DESTDIR and in a moved tree.
set(link "${staging}${full_bin_dir}/kestro-vettora")
file(RELATIVE_PATH target "${full_bin_dir}" "${full_tree_dir}/kestro-vettora")
file(MAKE_DIRECTORY "${staging}${full_bin_dir}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
message(STATUS "Linked: ${link} -> ${target}")

# The desktop entry's Exec: the program's path, quoted when it holds a
# character the entry would read otherwise (the desktop entry rules: quote
# characters escaped with a backslash, then every backslash doubled, and a
# percent sign doubled).
set(exec "${full_bin_dir}/kestro-vettora")
string(FIND "${exec}" "\\" backslash)
if(exec MATCHES "[] \t\n\"'><~|&;$*?#()`[]" OR backslash GREATER -1)
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
    string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" KESTRO_DESKTOP_EXEC "${exec}")
set(applications "${full_data_dir}/applications")
set(entry "${staging}${applications}/com.kestro.vettora.desktop")
configure_file("${kestro_desktop_template}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
message(STATUS "Installing: ${entry}")

set(note "")
if(NOT staging AND NOT KESTRO_SKIP_REGISTER)
    find_program(update_desktop update-desktop-database)
    if(update_desktop)
        execute_process(COMMAND "${update_desktop}" "${applications}")
    endif()
    # Where desktops look for entries: the user's data folder, then the
    # system's, by the XDG base directories.
    set(data_home "$ENV{XDG_DATA_HOME}")
    if(NOT data_home)
        set(data_home "$ENV{HOME}/.local/share")
    endif()
    set(data_dirs "$ENV{XDG_DATA_DIRS}")
    if(NOT data_dirs)
        set(data_dirs "/usr/local/share:/usr/share")
    endif()
    string(REPLACE ":" ";" data_dirs "${data_dirs}")
    file(REAL_PATH "${full_data_dir}" installed_data)
    set(searched "")
    foreach(dir IN ITEMS "${data_home}" ${data_dirs})
        if(dir AND EXISTS "${dir}")
            file(REAL_PATH "${dir}" real)
            if(real STREQUAL installed_data)
                set(searched "${dir}")
                break()
            endif()
        endif()
    endforeach()
    if(NOT searched)
        set(note "The desktop does not look for programs in ${full_data_dir}, so kestro:// links cannot reach this one. To let them, add this line to ~/.profile and log in again:\n    export XDG_DATA_DIRS=\"${full_data_dir}:\${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"")
    elseif(searched STREQUAL data_home)
        # The user's own install: the user's own choice of handler.
        find_program(xdg_mime xdg-mime)
        if(xdg_mime)
            execute_process(COMMAND "${xdg_mime}" default com.kestro.vettora.desktop x-scheme-handler/kestro
                            RESULT_VARIABLE registered)
            message(STATUS "Registered the kestro link handler (xdg-mime: ${registered})")
        endif()
    endif()
endif()

if(staging)
    message(STATUS "Kestro Vettora was staged in ${staging} for ${CMAKE_INSTALL_PREFIX}")
else()
    message(STATUS "Installed Kestro Vettora into ${CMAKE_INSTALL_PREFIX} (run: ${full_bin_dir}/kestro-vettora)")
endif()
if(note)
    message(NOTICE "${note}")
endif()
