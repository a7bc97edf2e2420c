// What the GStreamer layers share: start-up of the library, the sinks the user
// or a test chose, and the hand-over of bus messages to the user-interface thread.
//
// GStreamer runs its streaming threads; the player never sees them. A pipeline's
// bus messages are handed to a receiving QObject on its own (user-interface)
// thread, in order; once the bridge is gone, messages still on their way are
// dropped, so a medium that has been closed or replaced never reaches the player.
#pragma once

#include <gst/gst.h>

#include <QObject>
#include <functional>
#include <memory>
#include <string>

// Initialises GStreamer once; later calls do nothing.
void EnsureGStreamer();

// The element for a sink description from the environment variable `variable`
// (a gst-launch description such as "fakesink sync=false"); null when the
// variable is not set. Reports nothing: a description that does not parse gives null.
GstElement* SinkFromEnvironment(const char* variable);

// The sink all of the player's sound goes to: the one ZUREZOZA_AUDIO_SINK
// describes, else the desktop's default output. Null when neither can be made.
GstElement* MakeAudioSink();

// Runs `call` on `receiver`'s thread (queued from a GStreamer thread), unless
// `alive` has expired by then: the medium or speech it belongs to is gone.
// Nothing runs when `receiver` is null.
void QueueWhileAlive(QObject* receiver, std::weak_ptr<bool> alive, std::function<void()> call);

using GstMessagePtr = std::shared_ptr<GstMessage>;

class BusBridge {
public:
    // Hands every message of `pipeline`'s bus to `handler`, run on `receiver`'s thread.
    BusBridge(GstElement* pipeline, QObject* receiver,
              std::function<void(GstMessage* message)> handler);
    // Stops the hand-over. Call after the pipeline has been set to NULL.
    ~BusBridge();
    BusBridge(const BusBridge&) = delete;
    BusBridge& operator=(const BusBridge&) = delete;

private:
    GstBus* bus_;
    std::shared_ptr<bool> alive_;
};

// A GStreamer error message as a readable text ("Resource not found.").
std::string ErrorText(GstMessage* message);

// The text of the first error waiting on the bus of `pipeline` (taken off the
// bus); empty when none is. For pipelines whose bus nobody watches.
std::string PendingError(GstElement* pipeline);

// Runs a gst-launch description until it ends, true when without error; used to make media files.
bool RunPipelineToEnd(const std::string& description, int timeoutSeconds = 60);

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
