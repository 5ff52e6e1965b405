# The install's first step after install-dirs.cmake, run by cmake --install
# with the install's own prefix: an install into the user's own folders
# makes the user's folders that are missing the user's alone (0700), as the
# XDG base directory rules ask and as the program itself makes them: the
# data folder (~/.local/share, where the program, its entry and its icon
# go), the config folder (~/.config, where the link handler is registered)
# and their missing parents such as ~/.local; for the prefix ~/.local with
# the data folder elsewhere, ~/.local itself. Folders that are there are
# left as they are, and an install elsewhere, or staged under a DESTDIR,
# touches nothing in the home. The install's data folder is full_data_dir
# (install-dirs.cmake).

function(kestro_home_path variable value)
    cmake_path(NORMAL_PATH value)
    string(REGEX REPLACE "(.)/$" "\\1" value "${value}")
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# Made with every missing parent at once, 0700 from the start.
function(kestro_make_private folder)
    if(NOT EXISTS "${folder}")
        execute_process(COMMAND sh -c "umask 077 && mkdir -p -- \"$1\"" sh "${folder}"
                        RESULT_VARIABLE made)
        if(NOT made EQUAL 0)
            message(FATAL_ERROR "Cannot make ${folder}")
        endif()
    endif()
endfunction()

if("$ENV{DESTDIR}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "")
    kestro_home_path(prefix "${CMAKE_INSTALL_PREFIX}")
    set(data_home "$ENV{XDG_DATA_HOME}")
    if(NOT data_home)
        set(data_home "$ENV{HOME}/.local/share")
    endif()
    kestro_home_path(data_home "${data_home}")
    set(config_home "$ENV{XDG_CONFIG_HOME}")
    if(NOT config_home)
        set(config_home "$ENV{HOME}/.config")
    endif()
    kestro_home_path(config_home "${config_home}")
    kestro_home_path(own_prefix "$ENV{HOME}/.local")

    set(same_data FALSE)
    if(full_data_dir STREQUAL data_home)
        set(same_data TRUE)
    elseif(EXISTS "${full_data_dir}" AND EXISTS "${data_home}")
        file(REAL_PATH "${full_data_dir}" real_data)
        file(REAL_PATH "${data_home}" real_data_home)
        if(real_data STREQUAL real_data_home)
            set(same_data TRUE)
        endif()
    endif()
    if(same_data)
        kestro_make_private("${data_home}")
        kestro_make_private("${config_home}")
    elseif(prefix STREQUAL own_prefix)
        kestro_make_private("${own_prefix}")
    endif()
endif()
