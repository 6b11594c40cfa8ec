#include "fs_bridge/commands.hpp"

#include "framework/core/command_results.hpp"

namespace kestrune::fs_bridge {

void fs_read_dir(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_read_dir is not available in this build");
}

void fs_read_file(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_read_file is not available in this build");
}

void fs_write_file(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_write_file is not available in this build");
}

void fs_create_dir(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_create_dir is not available in this build");
}

void fs_delete_item(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_delete_item is not available in this build");
}

void fs_move_item(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_move_item is not available in this build");
}

void fs_watch_vault(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_watch_vault is not available in this build");
}

void fs_unwatch_vault(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_unwatch_vault is not available in this build");
}

void fs_search_vault_files(aerie::CommandInvocation call) {
    aerie::reject(call, "fs_search_vault_files is not available in this build");
}

} // namespace kestrune::fs_bridge
