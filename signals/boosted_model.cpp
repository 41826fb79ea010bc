#include "signals/boosted_model.h"

#include <xgboost/c_api.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "execution/json_input.h"

namespace velmora {
namespace {

// The library's last error, first line only: its messages may carry a trace.
std::string last_error()
{
    std::string text = XGBGetLastError();
    if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

void check(int rc)
{
    if (rc != 0) throw std::runtime_error(last_error());
}

// The library's own console messages would land on the program's standard
// error; failures reach callers as exceptions instead. The library keeps this
// setting per thread, so it is made on the thread about to use the library.
void quiet_library() { XGBSetGlobalConfig(R"({"verbosity": 0})"); }

// Rows laid end to end in the single precision the library computes in.
std::vector<float> flatten(std::span<const FeatureVector> rows)
{
    std::vector<float> data;
    data.reserve(rows.size() * FEATURE_COUNT);
    for (const auto& row : rows)
        for (double v : row) data.push_back(static_cast<float>(v));
    return data;
}

class Matrix {
public:
    Matrix(std::span<const FeatureVector> x, std::span<const float> y)
    {
        const std::vector<float> data = flatten(x);
        check(XGDMatrixCreateFromMat(data.data(), x.size(), FEATURE_COUNT, std::numeric_limits<float>::quiet_NaN(),
                                     &handle_));
        if (!y.empty()) check(XGDMatrixSetFloatInfo(handle_, "label", y.data(), y.size()));
    }
    ~Matrix() { XGDMatrixFree(handle_); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    DMatrixHandle get() const { return handle_; }

private:
    DMatrixHandle handle_ = nullptr;
};

BoosterHandle new_booster(const DMatrixHandle* cache, bst_ulong n)
{
    quiet_library();
    BoosterHandle h = nullptr;
    check(XGBoosterCreate(cache, n, &h));
    return h;
}

// Plain prediction over every tree, the probability of class 1.
constexpr const char* kPredictConfig =
    R"({"type": 0, "training": false, "iteration_begin": 0, "iteration_end": 0, "strict_shape": false, "missing": NaN, "cache_id": 0})";

}  // namespace

BoostedModel::BoostedModel(void* handle) : handle_(handle) {}

BoostedModel::~BoostedModel() { XGBoosterFree(handle_); }

std::shared_ptr<BoostedModel> BoostedModel::train(std::span<const FeatureVector> x, std::span<const float> y,
                                                  const BoostingParams& params)
{
    if (x.empty() || x.size() != y.size()) throw std::runtime_error("no training rows, or rows and labels differ in number");
    const Matrix train(x, y);
    const DMatrixHandle cache[] = {train.get()};
    std::shared_ptr<BoostedModel> model(new BoostedModel(new_booster(cache, 1)));
    const auto set = [&](const char* name, const std::string& value) {
        check(XGBoosterSetParam(model->handle_, name, value.c_str()));
    };
    set("objective", "binary:logistic");
    set("eval_metric", "logloss");
    set("eta", fmt::format("{}", params.learning_rate));
    set("max_depth", std::to_string(params.max_depth));
    set("subsample", fmt::format("{}", params.subsample));
    set("seed", std::to_string(params.seed));
    // One thread: the same rows give the same trees, and the scan's threads stay free.
    set("nthread", "1");
    for (int i = 0; i < params.trees; ++i) check(XGBoosterUpdateOneIter(model->handle_, i, train.get()));
    model->compile();
    return model;
}

std::shared_ptr<BoostedModel> BoostedModel::load(const std::filesystem::path& file)
{
    // The library's own reader would go as deep as the file does.
    std::ifstream in(file, std::ios::binary);
    if (json_too_deep_at(std::string(std::istreambuf_iterator<char>(in), {})))
        throw std::runtime_error(fmt::format("{}: nested deeper than {} levels", file.string(), JSON_DEPTH_LIMIT));
    std::shared_ptr<BoostedModel> model(new BoostedModel(new_booster(nullptr, 0)));
    // The ".json" name tells the library to read its JSON model format.
    check(XGBoosterLoadModel(model->handle_, file.string().c_str()));
    // A document that parses but holds no trained model is no model either.
    bst_ulong features = 0;
    check(XGBoosterGetNumFeature(model->handle_, &features));
    if (features != FEATURE_COUNT)
        throw std::runtime_error(fmt::format("the model reads {} features, not {}", features, FEATURE_COUNT));
    model->compile();
    return model;
}

std::string BoostedModel::to_json() const
{
    const std::lock_guard lock(mutex_);
    bst_ulong len = 0;
    const char* bytes = nullptr;
    check(XGBoosterSaveModelToBuffer(handle_, R"({"format": "json"})", &len, &bytes));
    return std::string(bytes, len);
}

void BoostedModel::set_attribute(const std::string& key, const std::string& value)
{
    const std::lock_guard lock(mutex_);
    check(XGBoosterSetAttr(handle_, key.c_str(), value.c_str()));
}

std::vector<float> BoostedModel::library_probabilities_up(std::span<const FeatureVector> rows) const
{
    if (rows.empty()) return {};
    const std::vector<float> data = flatten(rows);
    const std::string array = fmt::format(R"({{"data": [{}, true], "shape": [{}, {}], "typestr": "<f4", "version": 3}})",
                                          reinterpret_cast<std::uintptr_t>(data.data()), rows.size(), FEATURE_COUNT);
    const std::lock_guard lock(mutex_);
    const bst_ulong* shape = nullptr;
    bst_ulong dim = 0;
    const float* result = nullptr;
    check(XGBoosterPredictFromDense(handle_, array.c_str(), kPredictConfig, nullptr, &shape, &dim, &result));
    return std::vector<float>(result, result + rows.size());
}

double BoostedModel::probability_up(const FeatureVector& features) const
{
    return trees_.probability(features);
}

void BoostedModel::compile()
{
    trees_ = TreeEnsemble::from_model_json(to_json());
}

}  // namespace velmora
