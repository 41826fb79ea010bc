// A stage of the scan whose result is reused while its inputs stand: the
// lines it emitted are kept with its result and, when the same inputs come
// again, emitted once more in the same order (through the rate limits, as the
// first time), so that the feed reads as if the stage had run again.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "bot/scan/emitter.h"
#include "signals/analysis_memo.h"

namespace velmora {

template <class Result>
struct StageRecord {
    std::vector<EmittedLine> lines;
    Result result;
};

// The memo a stage keeps its records in: struct Memo : StageMemo<Result> {}.
template <class Result>
using StageMemo = AnalysisMemo<std::shared_ptr<const StageRecord<Result>>>;

// The result of `run(emit)` for `key`: run, its lines emitted and kept, when
// the key is new; otherwise the kept result, its lines emitted again. The key
// must hold every input the stage reads. A stage that throws keeps nothing.
template <class Memo, class Run>
auto reuse_stage(const MemoKey& key, const Emitter& emit, Run&& run)
{
    using Result = decltype(run(emit));
    bool ran = false;
    const std::shared_ptr<const StageRecord<Result>> record = remember<Memo>(key, [&] {
        ran = true;
        auto fresh = std::make_shared<StageRecord<Result>>();
        const Emitter keeping{emit.symbol, emit.host, &fresh->lines};
        fresh->result = run(keeping);
        return std::shared_ptr<const StageRecord<Result>>(std::move(fresh));
    });
    if (!ran)
        for (const EmittedLine& line : record->lines) emit(line.text, line.category);
    return record->result;
}

}  // namespace velmora
