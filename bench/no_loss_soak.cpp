// The no-silent-loss soak as a measurement: of texts sent while the service
// drops connections and dialogs end at random, how many arrived although
// their sender was told they failed, and how many arrived twice. Both depend
// on the machine's load, so they are printed here rather than asserted in
// the test (which holds the rules that never bend). Goals: at most 0.5 % of
// the texts arrived-but-reported-failed, and none twice. Run it on a quiet
// machine and beside a load (stress-ng --cpu 2, or a parallel build).
//   no_loss_soak [texts]
#include "e2e/soak.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::max(1, atoi(argv[1])) : soak::message_count();
    ServiceProcess service(soak::service_options());
    if (!service.ready()) {
        fprintf(stderr, "no_loss_soak: pellio-service did not start\n");
        return 1;
    }
    const soak::Figures figures = soak::run(service, total);
    soak::print(figures);
    const double share = 100.0 * figures.failed_but_arrived / figures.total;
    const bool shares_met = share <= 0.5;
    const bool none_twice = figures.twice.empty();
    printf("goal: arrived but reported failed <= 0.5 %%: %.2f %% (%s); arrived twice: %zu (%s)\n",
           share, shares_met ? "met" : "MISSED", figures.twice.size(),
           none_twice ? "met" : "MISSED");
    printf("never: no result %zu, silent %zu, refused but arrived %zu; results stalled: %s; kept "
           "drained: %s\n",
           figures.no_result.size(), figures.silent.size(), figures.refused_but_arrived.size(),
           figures.stalled ? "yes" : "no", figures.drained ? "yes" : "no");
    return 0;
}
