/*
 * Finds the function that runs a model by the model's file name. The functions declared here have
 * to match their definitions elsewhere in the program; different parameters would show up only
 * when linking.
 */
#include "ModelerModels.h"

#include "SubsetModel.h"

namespace IMAGINE
{
int runPrincipalComponentMerge(const std::vector<std::string>& arguments);
int runMultiplicativeMerge(const std::vector<std::string>& arguments);
int runBroveyMerge(const std::vector<std::string>& arguments);
int runSubtractiveSubset(const std::vector<std::string>& arguments);
int runSubtractiveStats(const std::vector<std::string>& arguments);
int runSubtractiveSynpan(const std::vector<std::string>& arguments);
int runSubtractiveMerge(const std::vector<std::string>& arguments);
int runTolbResample(const std::vector<std::string>& arguments);
int runTolbResampleRescale(const std::vector<std::string>& arguments);
int runTolbRgbToPan(const std::vector<std::string>& arguments);
int runKrefAmplitudeModel(const std::vector<std::string>& arguments);

const std::map<std::string, ToolkitMain>& getModelerModels()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. Keys compare by exact case: "kref_re_im_2_m.pmdl" would not find the last
    // entry. A new model needs its entry here and a declaration that is visible above.
    static const std::map<std::string, ToolkitMain> models = {
        {"subset.pmdl", &runSubsetModel},
        {"resmergepc.pmdl", &runPrincipalComponentMerge},
        {"resmergemult.pmdl", &runMultiplicativeMerge},
        {"mergeall.pmdl", &runBroveyMerge},
        {"submerg1_subset.pmdl", &runSubtractiveSubset},
        {"submerg2_stats.pmdl", &runSubtractiveStats},
        {"submerg3_synpan.pmdl", &runSubtractiveSynpan},
        {"submerg4_merge.pmdl", &runSubtractiveMerge},
        {"tolb_resample.pmdl", &runTolbResample},
        {"tolb_resample_rescale.pmdl", &runTolbResampleRescale},
        {"tolb_rgb_2_pan.pmdl", &runTolbRgbToPan},
        {"KREF_RE_IM_2_M.pmdl", &runKrefAmplitudeModel},
    };
    return models;
}
} // namespace IMAGINE
