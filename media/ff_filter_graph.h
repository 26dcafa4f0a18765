// One filter graph of the engine: a buffer source, the chain a player asked
// for, a buffer sink. The sound and the picture build theirs the same way.
#pragma once

#include <string>

struct AVFilterContext;
struct AVFilterGraph;

namespace brivan::media {

struct FilterGraph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
};

// Builds "<source>(args) -> chain -> <sink>" for sourceName "buffer" or
// "abuffer" (the sink is the matching "buffersink"/"abuffersink"); threads 0
// leaves FFmpeg's choice. Returns 0 and fills *out, or FFmpeg's negative error
// code with nothing left allocated.
int BuildFilterGraph(const char* sourceName, const char* sinkName, const char* sourceArgs, const std::string& chain,
                     int threads, FilterGraph* out);

}  // namespace brivan::media
