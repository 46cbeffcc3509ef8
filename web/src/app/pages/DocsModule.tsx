export { FaqPage, GuidePage } from "../../features/docs/DocsPage";
