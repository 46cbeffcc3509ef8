export { AssistantPage as default } from "../../features/assistant/AssistantPage";
