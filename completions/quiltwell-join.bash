# bash completion for quiltwell-join                                     -*- shell-script -*-

_quiltwell_join() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -o | --output)
            # '-' is standard output; otherwise a file of any name.
            _filedir
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --from)
            _filedir
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'bmp jpeg png tiff' -- "$cur"))
            return
            ;;
        --chroma)
            COMPREPLY=($(compgen -W '420 444' -- "$cur"))
            return
            ;;
        --compression)
            COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur"))
            return
            ;;
        --align)
            COMPREPLY=($(compgen -W 'start centre end' -- "$cur"))
            return
            ;;
        --background)
            COMPREPLY=($(compgen -W 'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen ' -- "$cur"))
            return
            ;;
        --ext)
            COMPREPLY=($(compgen -W 'jpg jpeg png heic heif avif tif tiff webp bmp gif' -- "$cur"))
            return
            ;;
        --reduce | --quality | --piece-width | --across | --gap | --margin)
            # A number the user types.
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--vertical --reduce -o --output --ext --from --list --quiet
            --verbose --strip --lossless --format --quality --chroma --compression --piece-width --across
            --gap --margin --background --align --fit --justify --plan --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    # Pictures and folders; '-' reads one picture from standard input.
    _filedir
} &&
    complete -F _quiltwell_join quiltwell-join

# ex: filetype=sh
