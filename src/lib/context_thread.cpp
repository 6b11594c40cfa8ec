/*
 * Runs the application-context builder on a dedicated thread with an 8 MiB stack and hands its
 * result back to the calling thread, which blocks until the builder is done.
 */
#include "lib/context_thread.hpp"

#include "framework/core/framework_name.hpp"
#include "lib/generated_context.hpp"

#include <cstring>
#include <pthread.h>

namespace kestrune {
namespace {

// The job of the context thread: the assets it takes and the slot for what it builds.
struct ContextThreadMain {
    std::shared_ptr<const aerie::AssetProvider> assets;
    std::optional<aerie::Result<aerie::ApplicationContext>> result;

    static void* run(void* self) {
        auto* job = static_cast<ContextThreadMain*>(self);
        // pthread_setname_np accepts at most 15 bytes plus the terminating NUL, so the name is cut
        // to its first 15 bytes.
        std::string name = context_thread_name().substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
        job->result.emplace(generated_context(job->assets));
        return nullptr;
    }
};

} // namespace

std::string context_thread_name() {
    return "generated " + std::string(aerie::framework_name_lower) + " context creation";
}

aerie::Result<aerie::ApplicationContext>
build_context_on_thread(std::shared_ptr<const aerie::AssetProvider> assets) {
    // `job` lives in this frame; the join below keeps it alive for the thread's whole run.
    ContextThreadMain job{std::move(assets), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failure = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    if (failure == 0)
        failure = pthread_create(&thread, &attributes, &ContextThreadMain::run, &job);
    pthread_attr_destroy(&attributes);
    if (failure != 0)
        return aerie::error("unable to create thread with 8MiB stack: " +
                            std::string(std::strerror(failure)));
    pthread_join(thread, nullptr);
    // `run` fills `result` before it returns, so after the join it holds a value.
    return std::move(*job.result);
}

} // namespace kestrune
