#pragma once
// The wall's dialogs: a new request, a report and the admin's delete question. Each opens over the
// window with a short scale-in; a tap on the barrier closes it.

#include <functional>
#include <string>

#include "app/api/endpoints/feedback_endpoints.h"
#include "engine/async/task.h"

namespace vokra {

// "提交新需求": the category chips ("背词复习" first selected), title and description. `submit` gets
// the texts as typed and the category key, and answers whether the dialog may close.
void showCreateFeatureRequestDialog(
    std::function<Task<bool>(std::string title, std::string description, std::string category)> submit);
// "举报需求" of `request`: `submit` gets the reason as typed and answers whether the dialog may close.
void showReportFeatureRequestDialog(const FeatureRequestVo& request, std::function<Task<bool>(std::string reason)> submit);
// "删除需求": true only for "确认删除"; a tap outside and Escape answer false.
Task<bool> showDeleteFeatureRequestDialog(const FeatureRequestVo& request);

}  // namespace vokra
