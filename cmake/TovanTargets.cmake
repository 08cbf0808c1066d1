# Shared compile settings for every target of the project.
function(tovan_configure_target target)
  # No <target>_EXPORTS definition for a shared library: its objects compile as the static library's do (and
  # share the compiler cache with them); every symbol is exported by default.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TOVAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)
endfunction()

# Sources of a layer: every .cpp/.h below the given folders, picked up at configure time.
function(tovan_collect_sources out)
  set(result)
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${pattern})
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Unity build: the libraries' .cpp files are compiled in batches, each batch one translation unit, which saves
# loading the precompiled header (over 150 MB) and parsing the same headers once per file. Files of one batch
# share one scope: two files whose anonymous-namespace or static helpers have the same name (GCC: "redefinition
# of ... {anonymous}::..." or "ambiguating new declaration") clash. Such a file is compiled on its own: add its
# file name (not its path, so moves keep it) to the list below. So does a file whose coroutine frame keeps a lambda
# or an anonymous-namespace type across a suspension: GCC 12 reports -Wsubobject-linkage for it in a batch.
# qCWarning and the other category macros in a coroutine count: Qt's macro holder type is in an anonymous namespace.
option(TOVAN_UNITY_BUILD "Compile the libraries in batches of source files" ON)
set(TOVAN_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per translation unit of a unity build")
set(TOVAN_UNITY_SKIP
  agent_sources_local_store.cpp app.cpp chat_outgoing_delivery_reconciliation_coordinator.cpp
  chat_repository_history_pagination.cpp chat_snapshot_persistence_coordinator.cpp chat_socket_connection.cpp
  chat_store_session_retention.cpp chat_store_sync_recovery.cpp chat_sync_recovery_coordinator.cpp
  chat_text_drafts_view_model.cpp desktop_lifecycle.cpp desktop_shutdown_controller.cpp dev_debug_sheet.cpp
  fake_agent_relationships.cpp fake_agents_server.cpp fake_auth_service.cpp fake_chat_conversations.cpp
  fake_chat_delivery.cpp fake_chat_groups.cpp fake_friends_server.cpp fake_notifications_server.cpp
  friend_identity_refresh_view_model.cpp friends_repository.cpp home_permission_scope_chat.cpp home_screen.cpp
  home_screen_state.cpp home_screen_state_groups.cpp lazy_preferences_account_operation_store.cpp
  live_chat_repository_agent_interaction.cpp live_chat_repository_outgoing_delivery.cpp
  live_chat_repository_page_one_refresh.cpp live_chat_repository_retention.cpp notification_operation_coordinator.cpp
  notifications_view_model.cpp preferences_account_operation_store.cpp preferences_auth_local_store.cpp
  preferences_chat_local_store.cpp preferences_dev_debug_settings_store.cpp preferences_device_identity_provider.cpp
  preferences_friends_local_store.cpp preferences_notification_list_local_store.cpp uploads_repository.cpp)
# The chat screen host keeps file-local helpers named like others of the interface library.
list(APPEND TOVAN_UNITY_SKIP chat_screen_host.cpp chat_screen_host_attachments.cpp)
list(APPEND TOVAN_UNITY_SKIP chat_stored_messages_loader.cpp)
function(tovan_unity_build target)
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${TOVAN_UNITY_BUILD}
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${TOVAN_UNITY_BATCH_SIZE})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    if(name IN_LIST TOVAN_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Test programs: every tst_*.cpp below `root` is one QtTest class and one ctest test named after the file.
# The classes of one area share one program tovan_tests_<area>: the area is tests/features/<feature> or else the
# first folder below `root`; a folder matching WIDGET_AREAS (a regular expression on the path below `root`) is an
# area of its own whose program links WIDGET_SUPPORT instead of `support`. The program's main() runs the test named by its first argument (test_program.h
# turns QTEST_MAIN and QTEST_GUILESS_MAIN into registrations; it reaches every source through the support
# library's precompiled header). tovan_test_program() names the program that holds a given test.
function(tovan_add_test_programs root support)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT;WIDGET_SUPPORT;WIDGET_AREAS" "ENVIRONMENT")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/tst_*.cpp)
  list(SORT sources)
  set(areas)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${root} ${source})
    if(arg_WIDGET_AREAS AND relative MATCHES "${arg_WIDGET_AREAS}")
      string(REGEX REPLACE "/$" "" area "${CMAKE_MATCH_0}")
      string(MAKE_C_IDENTIFIER "${area}" area)
      set(widgets_${area} ON)
    elseif(relative MATCHES "^features/([^/]+)/")
      set(area "features_${CMAKE_MATCH_1}")
    elseif(relative MATCHES "^([^/]+)/")
      set(area "${CMAKE_MATCH_1}")
    else()
      set(area "misc")
    endif()
    string(MAKE_C_IDENTIFIER "${area}" area)
    list(APPEND areas ${area})
    list(APPEND sources_${area} ${source})
  endforeach()
  list(REMOVE_DUPLICATES areas)
  foreach(area IN LISTS areas)
    set(program tovan_tests_${area})
    set(main ${CMAKE_CURRENT_BINARY_DIR}/${program}_main.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT
      "#include \"test_program.h\"\nint main(int argc, char* argv[]) { return tovan::test_program::run(argc, argv); }\n")
    qt_add_executable(${program} ${main} ${sources_${area}})
    tovan_configure_target(${program})
    set(program_support ${support})
    if(widgets_${area})
      set(program_support ${arg_WIDGET_SUPPORT})
    endif()
    target_link_libraries(${program} PRIVATE ${program_support})
    tovan_unity_build(${program})
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
      target_compile_options(${program} PRIVATE
        "$<IF:$<CXX_COMPILER_ID:MSVC>,/FI,-include>${root}/test_program.h")
    else()
      target_precompile_headers(${program} REUSE_FROM ${program_support})
    endif()
    foreach(source IN LISTS sources_${area})
      get_filename_component(name ${source} NAME_WE)
      add_test(NAME ${name} COMMAND ${program} ${name})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" TIMEOUT ${arg_TIMEOUT})
      set_property(GLOBAL PROPERTY TOVAN_TEST_PROGRAM_${name} ${program})
    endforeach()
  endforeach()
endfunction()

function(tovan_test_program out test_name)
  get_property(program GLOBAL PROPERTY TOVAN_TEST_PROGRAM_${test_name})
  if(NOT program)
    message(FATAL_ERROR "no test program holds ${test_name}")
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()
