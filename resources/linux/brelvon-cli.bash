# bash completion for brelvon-cli

_brelvon_cli()
{
    local cur prev words cword
    _init_completion || return

    # Every option, as `brelvon-cli --help` lists them (tests/install/test_install.sh compares).
    local options='-h --help --version -t --display-time -W --width -H --height -o --output -j --jobs -q --quiet --skip-unreadable --frames-from --fit --background --quality --max-size --estimate --format --lossless --transparent --loop --reverse --ping-pong --speed --step --merge-duplicates --crop --keep-gif-times --from --to --duration --fps'

    case $prev in
        -o | --output)
            _filedir '@(gif|webp|png|apng|mp4|webm)'
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'gif webp apng mp4 webm' -- "$cur"))
            return
            ;;
        --frames-from)
            _filedir
            return
            ;;
        -W | --width | -H | --height)
            COMPREPLY=($(compgen -W 'auto' -- "$cur"))
            return
            ;;
        --fit)
            COMPREPLY=($(compgen -W 'stretch contain cover' -- "$cur"))
            return
            ;;
        --loop)
            COMPREPLY=($(compgen -W 'forever' -- "$cur"))
            return
            ;;
        --speed | --step | --crop)
            return
            ;;
        -t | --display-time | -j | --jobs | --background | --quality | --max-size | --from | --to | --duration | --fps)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Folders are inputs too (their pictures in name order); _filedir offers them.
    _filedir '@(bmp|jpg|jpeg|jpe|gif|tif|tiff|png|mp4|m4v|mov|mkv|webm|avi|mpg|mpeg|ogv|ts|wmv|flv|3gp)'
} &&
    complete -F _brelvon_cli brelvon-cli
