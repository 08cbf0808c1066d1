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
  agent_reply_delta_event_data.cpp agent_source_status.cpp agent_sources_local_store.cpp agent_task_event_agent.cpp
  agent_task_updated_event_data.cpp api_error_mapper.cpp app.cpp app_dialog_actions.cpp app_status_message.cpp
  auth_json_fields.cpp chat_agent_json_values.cpp chat_agent_task_display.cpp chat_conversation_list_item.cpp
  chat_history_message_item.cpp chat_history_messages_page.cpp chat_message.cpp chat_message_delivery_state.cpp
  chat_outgoing_delivery_reconciliation_coordinator.cpp chat_persistence_lifecycle_controller.cpp
  chat_realtime_conversation_unread_updated_event.cpp chat_realtime_conversation_view_updated_event.cpp
  chat_repository_history_pagination.cpp chat_snapshot_persistence_coordinator.cpp chat_socket_connection.cpp
  chat_store_outgoing_delivery.cpp chat_store_pending_operations.cpp chat_store_session_retention.cpp
  chat_store_sync_recovery.cpp chat_sync_recovery_coordinator.cpp chat_text_drafts_view_model.cpp
  conversation_preview_text.cpp desktop_lifecycle.cpp desktop_shutdown_controller.cpp detached.cpp
  dev_debug_settings_view_model.cpp dev_debug_sheet.cpp dev_debug_sheet_content.cpp dm_conversation_summary.cpp
  dm_message.cpp fake_agents_server.cpp fake_auth_service.cpp fake_chat_conversations.cpp fake_chat_delivery.cpp
  fake_chat_groups.cpp fake_friends_server.cpp fake_notifications_server.cpp friend_dm_snapshot.cpp
  friend_identity_refresh_view_model.cpp friends_repository.cpp guided_question_metadata.cpp inline_notice.cpp
  lazy_preferences_account_operation_store.cpp live_chat_repository_agent_interaction.cpp
  live_chat_repository_outgoing_delivery.cpp live_chat_repository_retention.cpp live_chat_repository_summaries.cpp
  local_app_data_reset_service.cpp log_categories.cpp message_bubble_layout.cpp message_created_event_data.cpp
  message_forward_result_event_data.cpp message_status_updated_event_data.cpp notification_created_event_data.cpp
  notification_list_cache_session.cpp notification_operation_coordinator.cpp notifications_api.cpp
  notifications_view_model.cpp plugin_pairing_updated_event_data.cpp preference_store.cpp
  preferences_account_operation_store.cpp preferences_auth_local_store.cpp preferences_chat_local_store.cpp
  preferences_dev_debug_settings_store.cpp preferences_device_identity_provider.cpp
  preferences_friends_local_store.cpp preferences_notification_list_local_store.cpp presence_updated_event_data.cpp
  profile_detail_info_row.cpp remote_notifications_repository.cpp system_notice_event_data.cpp
  tool_approval_metadata.cpp uploads_repository.cpp v4_anchored_menu.cpp v4_header.cpp v4_search_box.cpp v4_tag.cpp
  v4_theme_colors.cpp)
# The signed-in home's files compile on their own.
list(APPEND TOVAN_UNITY_SKIP
  conversation_list_model.cpp conversation_tile_delegate.cpp conversations_tab.cpp home_bottom_navigation.cpp
  home_layout.cpp home_screen.cpp home_screen_state.cpp conversation_swipe_actions.cpp app_theme.cpp home_screen_state_groups.cpp)
list(APPEND TOVAN_UNITY_SKIP home_server_state.cpp home_server_state_realtime.cpp home_screen_state_user.cpp contacts_list_model.cpp contacts_tab.cpp notifications_page.cpp server_state_error_banner.cpp home_screen_contacts.cpp)
# The add-agent flow's files compile on their own.
list(APPEND TOVAN_UNITY_SKIP
  agent_pairing_alert.cpp agent_setup_copy_texts.cpp agent_setup_nickname_defaults.cpp agent_setup_view_model.cpp
  agent_nickname_edit_view_model.cpp agent_nickname_input.cpp agent_nickname_field.cpp agent_nickname_edit_dialog.cpp
  agent_source_selector.cpp manual_install_guide.cpp agent_pairing_code_regenerate_confirm_dialog.cpp
  agent_setup_flow.cpp agent_pairing_alert_dialog.cpp agent_setup_sheet.cpp)
# The agent relationship management compiles on its own.
list(APPEND TOVAN_UNITY_SKIP
  agent_relationship.cpp agent_relationship_enrichment.cpp agent_relationship_models.cpp
  agent_relationship_refresh_gate.cpp repository_agent_relationship_management.cpp
  agent_connection_management_section.cpp agent_connection_management_tile.cpp
  agent_relationship_collapsible_group.cpp agent_relationship_history_page.cpp
  agent_relationship_history_view_model.cpp agent_relationship_management_host.cpp
  agent_relationship_management_view_model.cpp agent_relationship_notices.cpp agent_relationship_search_page.cpp
  agent_relationship_search_view_model.cpp fake_agent_relationships.cpp agent_permission_scope_notification.cpp
  agent_permission_scope_chat_view_model.cpp home_permission_scope_chat.cpp)
# The agent profile pages compile on their own.
list(APPEND TOVAN_UNITY_SKIP agent_profile_page.cpp agent_profile_action_view_model.cpp agent_owner_profile_sheet.cpp)
# The chat screen host keeps helper names of its own files; it compiles on its own.
list(APPEND TOVAN_UNITY_SKIP chat_screen_host.cpp chat_screen_host_attachments.cpp)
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
