// The engine's filter graphs: source, chain, sink.
#include "media/ff_filter_graph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace brivan::media {

int BuildFilterGraph(const char* sourceName, const char* sinkName, const char* sourceArgs, const std::string& chain,
                     int threads, FilterGraph* out) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  // One check covers all three allocations; each later step runs only while ret stays
  // non-negative, so the first failure's code is the one returned.
  int ret = graph && outputs && inputs ? 0 : AVERROR(ENOMEM);
  if (ret >= 0) {
    if (threads > 0) graph->nb_threads = threads;
    ret = avfilter_graph_create_filter(&src, avfilter_get_by_name(sourceName), "in", sourceArgs, nullptr, graph);
  }
  if (ret >= 0) ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name(sinkName), "out", nullptr, nullptr, graph);
  if (ret >= 0) {
    // outputs names the source's open pad and inputs the sink's, labelled "in" and "out" so that
    // the chain text links to them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
  }
  if (ret >= 0) ret = avfilter_graph_config(graph, nullptr);
  // Freed on every path, after parsing may have taken or changed the lists.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (ret < 0) {
    // Freeing the graph also frees the source and sink it holds, so a failure leaves nothing
    // allocated.
    avfilter_graph_free(&graph);
    return ret;
  }
  *out = FilterGraph{graph, src, sink};
  return 0;
}

}  // namespace brivan::media
