/* without-landlock <program> <arguments>...: runs the program as it runs on a kernel without
   Landlock, whose system calls then fail with ENOSYS (a seccomp filter, inherited by everything
   the program starts). For the tests of the editor's unconfined path on a kernel that has it. */

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if(argc < 2) {
        std::fprintf(stderr, "usage: without-landlock <program> <arguments>...\n");
        return 2;
    }
    /* The three Landlock calls are numbered one after another */
    sock_filter filter[]{
        BPF_STMT(BPF_LD|BPF_W|BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP|BPF_JGE|BPF_K, SYS_landlock_create_ruleset, 0, 2),
        BPF_JUMP(BPF_JMP|BPF_JGT|BPF_K, SYS_landlock_restrict_self, 1, 0),
        BPF_STMT(BPF_RET|BPF_K, SECCOMP_RET_ERRNO|ENOSYS),
        BPF_STMT(BPF_RET|BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter/sizeof filter[0], filter};
    if(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("without-landlock");
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
