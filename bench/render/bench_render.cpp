// Frames per second painting guarddesk's main window (its top bar, shelves and
// a full page of app tiles with their icons) offscreen at 1366x768, and the
// time of one full repaint against cairo filling the same surface with one
// colour, the floor no renderer can beat. Both run in the same process.
// Also the repaint a hover causes: the rectangle of one tile painted again,
// against the full repaint.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/common/rounds.h"
#include "demo/scene/guarddesk_scene.h"
#include "guarddesk/view/tile_grid.h"
#include "platform/core/module.h"
#include "platform/render/cairo_renderer.h"

using namespace DuiLib;

namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

vt::demo::GuarddeskScene& TheScene() {
    static auto* scene = new vt::demo::GuarddeskScene(kWidth, kHeight);
    return *scene;
}

cairo_surface_t* Surface() {
    static cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    return surface;
}

void BM_PaintMainWindow(benchmark::State& state) {
    CPaintManagerUI& manager = TheScene().Manager();
    if (!TheScene().Ok() || TheScene().Tiles().empty())
        return state.SkipWithError("the scene has no tiles (is guarddesk's skin built?)");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(Surface());
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        vt::render::PaintTree(manager, cr, RECT{0, 0, kWidth, kHeight});
        cairo_destroy(cr);
        cairo_surface_flush(Surface());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["images"] = static_cast<double>(vt::render::LoadedImages(manager).size());
    state.counters["missing"] = static_cast<double>(vt::render::MissingImages(manager).size());
}
BENCHMARK(BM_PaintMainWindow)->Unit(benchmark::kMillisecond);

// The first tile's rectangle painted again, as after the mouse enters it.
void BM_PaintHoverTile(benchmark::State& state) {
    vt::demo::GuarddeskScene& scene = TheScene();
    CPaintManagerUI& manager = scene.Manager();
    CControlUI* tile =
        scene.Tiles().empty() ? nullptr : manager.FindControl(scene.Tiles()[0].container.c_str());
    if (tile == nullptr)
        return state.SkipWithError("no tile in the scene");
    const RECT rect = tile->GetPos();
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return state.SkipWithError("the tile has no place");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(Surface());
        vt::render::PaintTree(manager, cr, rect);
        cairo_destroy(cr);
        cairo_surface_flush(Surface());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintHoverTile)->Unit(benchmark::kMillisecond);

void BM_FillFloor(benchmark::State& state) {
    for (auto _ : state) {
        cairo_t* cr = cairo_create(Surface());
        cairo_set_source_rgb(cr, 0.18, 0.43, 0.62);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(Surface());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    if (vt::bench::Init("render", &argc, argv)) {
        vt::bench::Comparison c;
        c.what = "guarddesk main window 1366x768, full repaint time: paint / one-colour fill";
        c.ours = "^BM_PaintMainWindow$", c.baseline = "^BM_FillFloor$";
        c.ratio = vt::bench::Ratio::Cost;
        c.metric = "fps", c.metric_is_cost = false, c.unit = "frames/s";
        c.absolute_goal = 120;
        vt::bench::Compare(c);
        vt::bench::Comparison hover;
        hover.what = "guarddesk main window, hover repaint of one tile, time: tile / full repaint";
        hover.ours = "^BM_PaintHoverTile$", hover.baseline = "^BM_PaintMainWindow$";
        hover.ratio = vt::bench::Ratio::Cost, hover.goal = 0.1;
        hover.metric = "fps", hover.metric_is_cost = false, hover.unit = "frames/s";
        vt::bench::Compare(hover);
    }
    const int status = vt::bench::Finish();
    delete &TheScene();
    return status;
}
