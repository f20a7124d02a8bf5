# Fixes to the framework's VST3 wrapper, its audio-processor module and its events module, carried
# as patches in patches/juce/.
#
# The wrapper (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp), the audio-processor module
# (juce_audio_processors, compiled into the product's core) and the events module (juce_events, the
# message thread and its lock) are part of the plug-in bundle, so their faults are the plug-in's. At
# configure time these modules are copied from the installed framework into the build tree, every
# patches/juce/*.patch is applied to the copies in name order (a patch names its files from the
# modules folder: juce_audio_plugin_client/..., juce_audio_processors/..., juce_events/...), the
# plug-in's VST3 target compiles the wrapper's copy, and every target that compiles the
# audio-processor or the events module compiles its copy. The events module's headers are left as
# installed: its patches change only its translation units, so every target still agrees on its
# types. The framework itself stays as installed; nothing is downloaded.
#
# A patch that no longer applies exactly (the framework changed; no fuzz is accepted, only its
# hunks' places may move) stops the configure. Changing a patch, or
# the framework's module, re-runs the configure. Only files whose patched text changed are
# rewritten, so a re-configure does not rebuild the wrapper for nothing.

# Points a framework target's interface sources at their patched copy: every source under from/
# comes from to/ instead. None under from/ means the framework changed, and the configure stops.
function(brisvane_redirect_sources target from to)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    set(redirected "${sources}")
    list(TRANSFORM redirected REPLACE "^${from}/" "${to}/")

    if(redirected STREQUAL sources)
        message(FATAL_ERROR "The sources of ${target} (${sources}) are not in ${from}: "
                            "the framework changed, review cmake/JuceWrapperPatches.cmake")
    endif()

    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${redirected}")
endfunction()

# plugin_vst3_target: the plug-in's VST3 target (the one juce_add_plugin makes for FORMATS VST3).
# Sets BRISVANE_PATCHED_PROCESSORS_DIR in the caller's scope: the folder of the patched
# audio-processor module, which every target that includes that module's headers puts first on its
# include path.
function(brisvane_use_patched_vst3_wrapper plugin_vst3_target)
    set(module juce_audio_plugin_client)
    set(modules juce_audio_plugin_client juce_audio_processors juce_events)
    set(source_module "${JUCE_MODULES_DIR}/${module}")
    set(wrapper_target juce_audio_plugin_client_VST3)

    foreach(each IN LISTS modules)
        if(NOT EXISTS "${JUCE_MODULES_DIR}/${each}/${each}.h")
            message(FATAL_ERROR "The framework's module ${each} was not found in ${JUCE_MODULES_DIR}")
        endif()
    endforeach()

    if(NOT TARGET ${wrapper_target})
        message(FATAL_ERROR "The framework defines no target ${wrapper_target}: the VST3 wrapper "
                            "cannot be redirected to its patched copy (review cmake/JuceWrapperPatches.cmake)")
    endif()

    find_program(BRISVANE_PATCH_PROGRAM patch)

    if(NOT BRISVANE_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to apply patches/juce (scripts/deps.sh installs it)")
    endif()

    # This project's folder, found from this file: CMAKE_SOURCE_DIR is another project's when that
    # project includes this one with add_subdirectory.
    get_filename_component(project_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    set(patch_folder "${project_dir}/patches/juce")
    file(GLOB patches CONFIGURE_DEPENDS "${patch_folder}/*.patch")
    list(SORT patches)

    # Without its patches the wrapper would build, and crash hosts as it did before them.
    if(NOT patches)
        message(FATAL_ERROR "No framework patch found in ${patch_folder}: the plug-in must not be built "
                            "with the unpatched VST3 wrapper")
    endif()

    # A fresh copy of the modules, patched in a staging folder. Each module goes to a folder of its
    # own, so that a target can take the patched audio-processor module without the wrapper's.
    set(staging "${CMAKE_BINARY_DIR}/juce-patched/staging")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched/modules")
    set(patched_processors "${CMAKE_BINARY_DIR}/juce-patched/processors")
    set(patched_events "${CMAKE_BINARY_DIR}/juce-patched/events")
    file(REMOVE_RECURSE "${staging}")
    file(MAKE_DIRECTORY "${staging}")

    foreach(each IN LISTS modules)
        file(COPY "${JUCE_MODULES_DIR}/${each}" DESTINATION "${staging}")
    endforeach()

    foreach(patch_file IN LISTS patches)
        get_filename_component(patch_name "${patch_file}" NAME)

        execute_process(
            COMMAND "${BRISVANE_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- --input "${patch_file}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            message(FATAL_ERROR "patches/juce/${patch_name} does not apply to the modules in ${JUCE_MODULES_DIR}:\n${output}\n"
                                "The framework changed: review patches/juce/${patch_name}.")
        endif()

        message(STATUS "Framework patch applied: patches/juce/${patch_name}")
    endforeach()

    # Into place, rewriting only what differs from the previous configure.
    foreach(each IN LISTS modules)
        file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE RELATIVE "${JUCE_MODULES_DIR}/${each}"
             "${JUCE_MODULES_DIR}/${each}/*")

        if(each STREQUAL "juce_audio_processors")
            set(destination "${patched_processors}")
        elseif(each STREQUAL "juce_events")
            set(destination "${patched_events}")
        else()
            set(destination "${patched}")
        endif()

        foreach(file IN LISTS module_files)
            get_filename_component(folder "${destination}/${each}/${file}" DIRECTORY)
            file(MAKE_DIRECTORY "${folder}")
            file(COPY_FILE "${staging}/${each}/${file}" "${destination}/${each}/${file}" ONLY_IF_DIFFERENT)
        endforeach()
    endforeach()

    file(REMOVE_RECURSE "${staging}")

    set_property(DIRECTORY "${project_dir}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${patches} "${source_module}/VST3/juce_VST3_Wrapper.cpp"
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
        "${JUCE_MODULES_DIR}/juce_events/messages/juce_MessageManager.cpp")

    # The wrapper target carries the module's VST3 translation unit as an interface source, which
    # includes the wrapper and the module's utility headers by relative path: pointing it at the copy
    # makes the whole wrapper come from the patched module.
    brisvane_redirect_sources(${wrapper_target} "${source_module}" "${patched}/${module}")

    # The wrapper also includes its module's header by module path (<juce_audio_plugin_client/...>):
    # the copy's folder comes first on the plug-in target's include path, so that it is the copy's
    # too. Every other module is found in the framework's folder as before.
    target_include_directories(${plugin_vst3_target} BEFORE PRIVATE "${patched}" "${patched_processors}")

    # The audio-processor module's translation units, wherever a target compiles them (the product's
    # core), come from the copy too.
    brisvane_redirect_sources(juce_audio_processors "${JUCE_MODULES_DIR}/juce_audio_processors"
                              "${patched_processors}/juce_audio_processors")

    # So do the events module's, wherever a target compiles them (the core, the bundle, the tests).
    brisvane_redirect_sources(juce_events "${JUCE_MODULES_DIR}/juce_events" "${patched_events}/juce_events")
    set(BRISVANE_PATCHED_PROCESSORS_DIR "${patched_processors}" PARENT_SCOPE)
endfunction()
