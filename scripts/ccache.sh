# Sourced by the build scripts (after they set $root): every compiler call goes through ccache.
# Paths under the checkout are hashed relative to it and the working folder is left out, so a
# fresh clone in another folder, or another build folder inside it, hits what an earlier build
# cached. The cache itself is ccache's default (~/.cache/ccache), which outlives the checkout.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
